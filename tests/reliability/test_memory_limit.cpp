// Running short of memory on a large picture is that picture's error, never a crash: the batch
// tool runs in a child process under an address-space limit, at several limits between "too
// little to decode" and "enough to write", and must end normally with the reason in words and
// the other pictures written. Under the sanitizers the limit cannot be applied (their
// shadow memory alone exceeds it), so the test only runs in the plain build.

#include "road/road_memory.h"
#include "picture/fixtures.h"
#include "reliability/tool_run.h"
#include "support/dng_fixture.h"
#include "support/file_bytes.h"
#include "support/heif_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace quillora;
using namespace quillora::testing;

namespace {

constexpr QSize kLarge { 3000, 2000 };
constexpr std::int64_t kMiB = 1 << 20;

struct LimitedRun {
    bool exited = false; // false: ended by a signal
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program under an address-space limit of `limit` bytes; its output goes to files so that a
// child writing much cannot block on a pipe. A child that hangs ends by SIGALRM after
// `seconds`. It starts in an empty folder of its own, which is also where Qt keeps its
// settings: the file dialog lists the folder it starts in (or the one it last visited) on a
// thread of Qt's, whose own allocations, in a busy folder, end the process where memory runs
// short, whatever the road does. It runs on two of the CPUs: each thread the program starts
// reserves address space of its own (a stack, a malloc arena), so with many CPUs the limit at
// which a picture runs short moves with how many threads happened to start.
LimitedRun run_limited(const QString& program, const QStringList& arguments, std::int64_t limit, int seconds = 60)
{
    LimitedRun run;
    QTemporaryFile out_file;
    QTemporaryFile err_file;
    QTemporaryDir quiet;
    if (!out_file.open() || !err_file.open() || !quiet.isValid())
        return run;
    const std::string quiet_path = QFile::encodeName(quiet.path()).toStdString();
    std::vector<std::string> args { QFile::encodeName(program).toStdString() };
    for (const QString& a : arguments)
        args.push_back(QFile::encodeName(a).toStdString());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(quiet_path.c_str()) != 0)
            _exit(126);
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            // Two by the process number, so that runs side by side do not all share the same two.
            int cpus[CPU_SETSIZE];
            int count = 0;
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &allowed))
                    cpus[count++] = cpu;
            cpu_set_t two;
            CPU_ZERO(&two);
            CPU_SET(cpus[getpid() % count], &two);
            CPU_SET(cpus[(getpid() + 1) % count], &two);
            sched_setaffinity(0, sizeof two, &two);
        }
        setenv("XDG_CONFIG_HOME", quiet_path.c_str(), 1);
        // One malloc arena for all threads: a thread's own arena reserves 64 MiB of address
        // space, and whether one of Qt's threads gets one depends on the limit and on timing,
        // so a picture's road would work at one limit and run short at a higher one.
        setenv("MALLOC_ARENA_MAX", "1", 1);
        dup2(out_file.handle(), STDOUT_FILENO);
        dup2(err_file.handle(), STDERR_FILENO);
        const rlimit as { static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) };
        setrlimit(RLIMIT_AS, &as);
        alarm(static_cast<unsigned>(seconds));
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return run;
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    out_file.seek(0);
    err_file.seek(0);
    run.out = out_file.readAll();
    run.err = err_file.readAll();
    return run;
}

// The least limit, in steps of 4 MiB, at which `works` holds: what the program needs without
// the large picture. Found by halving, as each run takes a fraction of a second. Near the limit
// a run can fail by chance (a thread that did not start, a busy machine's slow run), and one such
// failure high up would put the baseline above all the limits that matter: a limit counts as too
// little only when it fails twice.
template <typename Works> std::int64_t least_limit(Works works)
{
    std::int64_t low = 16 * kMiB;
    std::int64_t high = 2048 * kMiB;
    if (!works(high) && !works(high))
        return 0;
    while (high - low > 4 * kMiB) {
        const std::int64_t middle = (low + high) / 2;
        (works(middle) || works(middle) ? high : low) = middle;
    }
    return high;
}

// Limits from the baseline up to where the large picture gets through: each stage of the road
// (decode, stamp, convert, encode) runs out at some of them.
QList<std::int64_t> limits_above(std::int64_t baseline)
{
    const std::int64_t picture = std::int64_t(kLarge.width()) * kLarge.height() * 4;
    QList<std::int64_t> limits;
    for (const int quarters : { 1, 2, 3, 4, 5, 6, 8, 10, 12, 16 })
        limits.append(baseline + picture * quarters / 4);
    return limits;
}

QString describe(const LimitedRun& run, std::int64_t limit)
{
    return QStringLiteral("limit %1 MiB: %2 %3, stderr: %4")
        .arg(limit / kMiB)
        .arg(run.exited ? QStringLiteral("exit") : QStringLiteral("signal"))
        .arg(run.status)
        .arg(QString::fromUtf8(run.err.right(400)));
}

} // namespace

class TestMemoryLimit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void batch_reports_the_picture_and_writes_the_rest();
    void window_shows_a_box_and_lives_data();
    void window_shows_a_box_and_lives();
    void estimate_covers_the_peak_data();
    void estimate_covers_the_peak();
    void picture_past_the_limit_is_refused_before_it_is_read();

private:
    QTemporaryDir dir_;
    std::int64_t window_baseline_ = -1;
    QString large_;
    QStringList small_;
};

void TestMemoryLimit::initTestCase()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("an address-space limit cannot hold the sanitizer's shadow memory");
#endif
    large_ = dir_.filePath(QStringLiteral("a-large.jpg"));
    QVERIFY(noise(kLarge.width(), kLarge.height()).save(large_, "JPEG", 90));
    for (const char* name : { "b-small.jpg", "c-small.jpg" }) {
        small_.append(dir_.filePath(QString::fromLatin1(name)));
        QVERIFY(noise(160, 120).save(small_.last(), "JPEG", 90));
    }
}

void TestMemoryLimit::batch_reports_the_picture_and_writes_the_rest()
{
    const QString tool = QStringLiteral(QUILLORA_BINARY_DIR "/cli/quillora-batch");
    const auto batch = [&](const QStringList& inputs, std::int64_t limit, const QString& out) {
        QDir(out).removeRecursively();
        return run_limited(tool,
            QStringList { QStringLiteral("--assets"), QStringLiteral(QUILLORA_ASSETS), QStringLiteral("-j"),
                QStringLiteral("1"), QStringLiteral("--text"), QStringLiteral("SAMPLE"), QStringLiteral("-o"), out }
                + inputs,
            limit);
    };
    const QString out = dir_.filePath(QStringLiteral("out"));
    const std::int64_t baseline
        = least_limit([&](std::int64_t limit) { return batch(small_, limit, out).status == 0; });
    QVERIFY2(baseline > 0, "the tool does not run on two small pictures even with 2 GiB");

    int failed_for_memory = 0;
    for (const std::int64_t limit : limits_above(baseline)) {
        const LimitedRun run = batch(QStringList { large_ } + small_, limit, out);
        const QString seen = describe(run, limit);
        QVERIFY2(run.exited && (run.status == 0 || run.status == 1), qPrintable(seen));
        QVERIFY2(QFile::exists(out + QStringLiteral("/b-small.jpg")), qPrintable(seen));
        QVERIFY2(QFile::exists(out + QStringLiteral("/c-small.jpg")), qPrintable(seen));
        const bool written = QFile::exists(out + QStringLiteral("/a-large.jpg"));
        QCOMPARE(run.status == 0, written);
        if (!written) {
            // One line for the picture, with the reason in words, and the summary.
            const QList<QByteArray> lines = run.err.trimmed().split('\n');
            QVERIFY2(lines.size() == 2, qPrintable(seen));
            QVERIFY2(
                lines[0].startsWith("quillora-batch: ") && lines[0].contains("a-large.jpg: there is not enough memory"),
                qPrintable(seen));
            ++failed_for_memory;
        }
    }
    QVERIFY2(failed_for_memory > 0,
        qPrintable(
            QStringLiteral("no limit from %1 MiB up was tight enough to fail the large picture").arg(baseline / kMiB)));
}

void TestMemoryLimit::window_shows_a_box_and_lives_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("saves");
    // Each stored form takes its own road: colour JPEG decoded straight to RGB32; grey JPEG
    // converted for the stamp; a PNG with alpha converted for the first display.
    // The grey and alpha rows stop at the confirmation: with the stamp's copy held, Qt's save
    // dialog can be left too little to paint (its raster engine then waits for good on its pool)
    // or to read the MIME database (QXmlStreamReader throws bad_alloc through the event loop),
    // which is no road of ours.
    QTest::newRow("colour jpeg") << int(QImage::Format_RGB32) << QByteArray("JPEG") << true;
    QTest::newRow("grey jpeg, confirmed") << int(QImage::Format_Grayscale8) << QByteArray("JPEG") << false;
    QTest::newRow("png with alpha, confirmed") << int(QImage::Format_ARGB32) << QByteArray("PNG") << false;
}

// The window's load, confirm and save under the same limits: where memory runs out the window
// shows one box saying so and goes on, never waits for good or dies. Qt's whole-picture
// conversions hand their bands to Qt's pool, whose work never runs when its threads cannot
// start under the limit; the window's road keeps off them.
void TestMemoryLimit::window_shows_a_box_and_lives()
{
    QFETCH(int, format);
    QFETCH(QByteArray, kind);
    QFETCH(bool, saves);
    const QString picture = dir_.filePath(QStringLiteral("window.") + QString::fromLatin1(kind).toLower());
    QImage pixels = noise(kLarge.width(), kLarge.height(), QImage::Format(format));
    if (pixels.hasAlphaChannel())
        for (int y = 0; y < pixels.height(); y += 3)
            for (int x = 0; x < pixels.width(); ++x)
                pixels.setPixelColor(x, y, QColor(10, 20, 30, 100));
    QVERIFY(pixels.save(picture, kind.constData(), 90));

    const QString out = dir_.filePath(QStringLiteral("window-out.jpg"));
    const auto road = [&](const QString& input, std::int64_t limit, bool save = true) {
        QFile::remove(out);
        // The road takes well under a second; a run that has not ended in 20 waits for good.
        return run_limited(QStringLiteral(QUILLORA_WINDOW_ROAD),
            QStringList { QStringLiteral(QUILLORA_ASSETS), input, save ? out : QStringLiteral("-") }, limit, 20);
    };
    // The boxes it showed, among the trace lines.
    const auto boxes_of = [](const LimitedRun& run) {
        QList<QByteArray> boxes;
        for (const QByteArray& line : run.out.split('\n'))
            if (line.startsWith("box: "))
                boxes.append(line.mid(5));
        return boxes;
    };
    // Below this, Qt's own painting of the dialogs runs short too, and its pool can wait for
    // good there (the search counts that as too little): only the limits above it are ours.
    if (window_baseline_ < 0)
        window_baseline_ = least_limit([&](std::int64_t limit) {
            const LimitedRun run = road(small_.first(), limit);
            return run.exited && run.status == 0 && boxes_of(run).isEmpty() && QFile::exists(out);
        });
    QVERIFY2(window_baseline_ > 0, "the window does not get through a small picture even with 2 GiB");

    // The size is named once the header is read; a read that runs short before says "this picture".
    const QByteArray sized = QStringLiteral("there is not enough memory for a picture of %1 \u00d7 %2 pixels")
                                 .arg(kLarge.width())
                                 .arg(kLarge.height())
                                 .toUtf8();
    int failed_for_memory = 0;
    for (const std::int64_t limit : limits_above(window_baseline_)) {
        const LimitedRun run = road(picture, limit, saves);
        const QList<QByteArray> boxes = boxes_of(run);
        const QString seen = describe(run, limit) + QStringLiteral(", boxes: ") + QString::fromUtf8(boxes.join('|'));
        QVERIFY2(run.exited && run.status == 0, qPrintable(seen));
        if (saves ? QFile::exists(out) : run.out.contains("\nconfirmed\n")) {
            QVERIFY2(boxes.isEmpty(), qPrintable(seen));
            continue;
        }
        QVERIFY2(boxes.size() == 1, qPrintable(seen));
        QVERIFY2(boxes[0].startsWith("Image Error\t") || boxes[0].startsWith("Save Error\t"), qPrintable(seen));
        QVERIFY2(boxes[0].contains(sized) || boxes[0].contains("there is not enough memory for this picture"),
            qPrintable(seen));
        ++failed_for_memory;
    }
    QVERIFY2(failed_for_memory > 0,
        qPrintable(QStringLiteral("no limit from %1 MiB up was tight enough to fail the large picture")
                       .arg(window_baseline_ / kMiB)));
}

void TestMemoryLimit::estimate_covers_the_peak_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("jpeg") << int(QImage::Format_RGB32) << QByteArray("JPEG") << QStringList {};
    // A JPEG kept as JPEG still goes band by band: a whole-picture peak would pass the estimate.
    QTest::newRow("jpeg under --format same")
        << int(QImage::Format_RGB32) << QByteArray("JPEG") << QStringList { "--format", "same" };
    QTest::newRow("8-bit png") << int(QImage::Format_RGB32) << QByteArray("PNG") << QStringList {};
    QTest::newRow("16-bit rgba png") << int(QImage::Format_RGBA64) << QByteArray("PNG") << QStringList {};
    // Made by the tests' own encoders: an 8-bit HEIC, and a DNG that LibRaw develops to 16 bits.
    QTest::newRow("heic") << int(QImage::Format_RGB32) << QByteArray("HEIC") << QStringList {};
    QTest::newRow("10-bit heic") << int(QImage::Format_RGBA64) << QByteArray("HEIC") << QStringList {};
    QTest::newRow("dng") << int(QImage::Format_RGB32) << QByteArray("DNG") << QStringList {};
    // The encoder's own bytes are part of the road: noise written as PNG or TIFF is about as
    // large as its pixels.
    QTest::newRow("jpeg written as png") << int(QImage::Format_RGB32) << QByteArray("JPEG")
                                         << QStringList { "--format", "png" };
    QTest::newRow("8-bit png written as png")
        << int(QImage::Format_ARGB32) << QByteArray("PNG") << QStringList { "--format", "png" };
    QTest::newRow("16-bit rgba png written as png")
        << int(QImage::Format_RGBA64) << QByteArray("PNG") << QStringList { "--format", "png" };
    QTest::newRow("8-bit png written as tiff")
        << int(QImage::Format_RGB32) << QByteArray("PNG") << QStringList { "--format", "tiff" };
}

// The budget's estimate against the tool's own peak on one picture, less its peak on a tiny one:
// an estimate under the peak lets the jobs together run past the memory there is.
void TestMemoryLimit::estimate_covers_the_peak()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's own memory hides the picture's");
#endif
    QFETCH(int, format);
    QFETCH(QByteArray, kind);
    QFETCH(QStringList, options);
    const QString tool = QStringLiteral(QUILLORA_BINARY_DIR "/cli/quillora-batch");
    const QString picture = dir_.filePath(QStringLiteral("estimate.") + QString::fromLatin1(kind).toLower());
    const QImage pixels = noise(kLarge.width(), kLarge.height(), QImage::Format(format));
    if (kind == "HEIC") {
        fixture::HeifRequest heic;
        heic.pixels = pixels;
        heic.quality = 50;
        heic.bits = format == QImage::Format_RGBA64 ? 10 : 8;
        write_bytes(picture, fixture::make_heic(heic));
    } else if (kind == "DNG") {
        write_bytes(picture, fixture::make_dng(pixels));
    } else {
        QVERIFY(pixels.save(picture, kind.constData(), 90));
    }
    const auto peak_kb = [&](const QString& input) {
        const QString out = dir_.filePath(QStringLiteral("estimate-out"));
        QDir(out).removeRecursively();
        const ToolRun run = run_program(tool,
            QStringList { QStringLiteral("--assets"), QStringLiteral(QUILLORA_ASSETS), QStringLiteral("-j"),
                QStringLiteral("1"), QStringLiteral("--text"), QStringLiteral("SAMPLE"), QStringLiteral("-o"), out,
                input }
                + options);
        if (run.status != 0)
            qWarning("%s: exit %d, %s", qPrintable(input), run.status, qPrintable(run.err));
        return run.status == 0 ? run.peak_kb : -1;
    };
    const long baseline = peak_kb(small_.first());
    const long peak = peak_kb(picture);
    QVERIFY2(baseline > 0 && peak > 0, "the tool did not write the picture (its words are above)");
    const std::int64_t needed = std::int64_t(peak - baseline) * 1024;
    EncodeOptions encode;
    if (options.contains("png"))
        encode.format = ImageFormat::Png;
    else if (options.contains("tiff"))
        encode.format = ImageFormat::Tiff;
    const std::int64_t estimate = job_memory_estimate(QFile::encodeName(picture).toStdString(), encode);
    QVERIFY2(estimate >= needed && estimate <= 2 * needed,
        qPrintable(QStringLiteral("estimate %1 MB, measured %2 MB").arg(estimate >> 20).arg(needed >> 20)));
}

// A picture whose estimate passes what the hard limits leave is refused in words before it is
// decoded (in a control group the kernel would kill the whole run instead), and the others are
// written. A flat picture of 196 megapixels is a small file.
void TestMemoryLimit::picture_past_the_limit_is_refused_before_it_is_read()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("an address-space limit cannot hold the sanitizer's shadow memory");
#endif
    const QString huge = dir_.filePath(QStringLiteral("huge.png"));
    {
        QImage flat(14000, 14000, QImage::Format_Grayscale8);
        QVERIFY(!flat.isNull());
        flat.fill(128);
        QVERIFY(flat.save(huge, "PNG"));
    }
    const QString out = dir_.filePath(QStringLiteral("refused"));
    const QString tool = QStringLiteral(QUILLORA_BINARY_DIR "/cli/quillora-batch");
    const std::int64_t limit = std::int64_t(1) << 30;
    const LimitedRun run = run_limited(tool,
        QStringList { QStringLiteral("--assets"), QStringLiteral(QUILLORA_ASSETS), QStringLiteral("-j"),
            QStringLiteral("1"), QStringLiteral("--text"), QStringLiteral("SAMPLE"), QStringLiteral("--format"),
            QStringLiteral("png"), QStringLiteral("-o"), out, huge, small_.first() },
        limit);
    const QString seen = describe(run, limit);
    QVERIFY2(run.exited && run.status == 1, qPrintable(seen));
    QVERIFY2(
        run.err.contains("huge.png: there is not enough memory for this picture: it needs about "), qPrintable(seen));
    QVERIFY2(run.err.contains(" MB at its peak and the memory limit leaves "), qPrintable(seen));
    QVERIFY(!QFile::exists(out + QStringLiteral("/huge.png")));
    QVERIFY2(QFile::exists(out + QStringLiteral("/b-small.png")), qPrintable(seen));
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    TestMemoryLimit test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_memory_limit.moc"
