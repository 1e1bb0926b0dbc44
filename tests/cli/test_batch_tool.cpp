// The batch tool as users run it: a separate process, without a display or a Qt platform.

#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/files_below.h"
#include "support/heif_fixture.h"
#include "base/settings.h"
#include "export/metadata_fixture.h"
#include "export/encode.h"
#include "picture/decode.h"
#include "watermark/logo.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the child's environment as an argument, and run_on_a_terminal passes this one
// unchanged. Unlike run_tool, it therefore leaves the display variables as the test program found
// them.
extern char** environ;
#include <cstdint>

using namespace quillora;
using quillora::testing::files_below;
using quillora::testing::read_bytes;
using quillora::testing::write_bytes;

namespace {

// The tests start this built binary as a process of its own. initTestCase checks first that it
// exists, so a missing build shows up once there and not as a failure in each test.
const QString kTool = QStringLiteral(QUILLORA_BINARY_DIR "/cli/quillora-batch");
// The same folder goes to the tool as --assets and to the font lookup in window_result. The pixel
// comparisons hold only while both sides load the same font files.
const QString kAssets = QStringLiteral(QUILLORA_ASSETS);

// The result of one finished run. A status of -1 means the process did not exit normally. The
// tests below expect 0 for success, 1 when a picture failed or none was found, and 2 when the run
// was refused before writing. Both streams are decoded as UTF-8, so `out` suits text; tests that
// need the bytes of a picture from standard output call run_batch_tool instead.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Runs the tool with no window system in reach: no DISPLAY, no Wayland, no Qt platform;
// standard input gets `input`.
Run run_tool(const QStringList& arguments, const QString& working_dir = {}, const QByteArray& input = {})
{
    // The environment is a copy of this process's with three names taken out, so PATH, locale and
    // the rest still reach the tool, while the test program's own environment stays as it is.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    // An empty working_dir leaves the child in the test program's own folder. Tests that pass
    // relative paths such as "in" and "out" must therefore give a folder, or the files would land
    // outside their temporary directory.
    if (!working_dir.isEmpty())
        process.setWorkingDirectory(working_dir);
    process.start(kTool, arguments);
    // QProcess buffers this write until the child can take it, and closeWriteChannel takes effect
    // once the buffer is sent. With the default empty input the child meets end of file at once,
    // so a tool reading "-" cannot wait for more.
    process.write(input);
    process.closeWriteChannel();
    // Waiting this way also feeds standard input and collects both output streams, so a child with
    // much to say does not block on a full pipe. After 120 seconds qFatal ends the whole test
    // program, not just the current test.
    if (!process.waitForFinished(120'000))
        qFatal("quillora-batch did not finish");
    Run run;
    // exitCode means nothing after a crash, so a process ended by a signal is reported as -1,
    // which no test expects.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The counterpart of Run for a pseudo-terminal. Streams joined on one terminal cannot be told
// apart afterwards, so there is one byte sequence, kept raw because the tests look for its
// carriage returns.
struct TerminalRun {
    int status = -1;
    QByteArray seen; // what the terminal showed
};

// Runs the tool with the given standard streams (1, 2) on one pseudo-terminal.
TerminalRun run_on_a_terminal(const QStringList& arguments, std::initializer_list<int> streams)
{
    // The status stays -1 unless the child is both waited for and found to have exited by itself.
    TerminalRun run;
    int controller = -1;
    int terminal = -1;
    if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0)
        qFatal("cannot open a pseudo-terminal");
    // `words` owns the text that argv points into. It has to be complete before the first pointer
    // is taken: a later push_back could move the strings and leave argv pointing at freed or moved
    // characters.
    std::vector<std::string> words { kTool.toStdString() };
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    // posix_spawn wants char* where std::string gives const char*, hence the cast below. The list
    // also needs a closing null pointer, which is how the child's argument count is found.
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the listed descriptors are tied to the terminal; the others are inherited from the test
    // program. With { 2 } the tool sees a terminal on standard error alone, with { 1, 2 } on
    // standard output as well.
    for (const int stream : streams)
        posix_spawn_file_actions_adddup2(&actions, terminal, stream);
    // The controlling side belongs to the test. The child gets its copy closed, so it holds just
    // the side that a program on a terminal would hold.
    posix_spawn_file_actions_addclose(&actions, controller);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // The actions are no longer needed once the spawn has returned, whether it worked or not. The
    // parent's copy of the terminal side is closed next: while it stayed open, the terminal would
    // still have a holder after the child's end and the read loop below would wait for ever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(terminal);
    if (spawned != 0)
        qFatal("cannot start quillora-batch");
    // Everything is read before the child is waited for. A terminal buffers only a limited amount,
    // so waiting first could leave the child blocked on a write and the test blocked on the child.
    char buffer[4096];
    for (ssize_t n; (n = ::read(controller, buffer, sizeof buffer)) > 0;) // EIO once the child is gone
        run.seen.append(buffer, n);
    ::close(controller);
    // waitpid also clears away the finished child. WIFEXITED keeps a child ended by a signal apart
    // from one that returned a code, and the former leaves the status at -1.
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// A photograph-like picture: smooth gradients with fine detail, so JPEG rounding shows.
QImage photo(int width, int height, bool alpha = false)
{
    // With alpha the picture has four bytes a pixel and a fully transparent left third; without
    // it, three bytes and no transparency. The content depends on the arguments alone, so repeated
    // calls give equal pictures.
    QImage image(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        // The row address is asked for anew on each line because QImage pads rows to a multiple of
        // four bytes: a 90 pixel RGB row has 270 bytes of colour but takes 272.
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            uchar* p = row + x * (alpha ? 4 : 3);
            // The scale stays below 255: at width 900 the last column is 899 * 255 / 900 = 254.
            // The cast to uchar therefore loses nothing.
            p[0] = static_cast<uchar>(x * 255 / width);
            p[1] = static_cast<uchar>(y * 255 / height);
            // This channel steps by 7 to the right and by 13 downwards and wraps at 256, which
            // makes the fine detail. At x = 10, y = 20 it is 70 + 260 = 330, stored as 74.
            p[2] = static_cast<uchar>((x * 7 + y * 13) % 256);
            if (alpha)
                p[3] = static_cast<uchar>(x < width / 3 ? 0 : 255);
        }
    }
    return image;
}

// Writes a fixture and stops the whole program if that fails, so a test cannot go on with a
// missing input. The format comes from the argument and not from the path's ending.
void save(const QImage& image, const QString& path, const char* format, int quality = 92)
{
    // QImageWriter does not create folders, so the parents are made first. That is why tests can
    // save straight to paths such as "in/a.jpg" or "day 1/portraits/b.png" in an empty temporary
    // directory.
    QDir().mkpath(QFileInfo(path).path());
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        qFatal("cannot write fixture %s: %s", qPrintable(path), qPrintable(writer.errorString()));
}

// The checksum that PNG puts after each chunk, worked out bit by bit without a table. The register
// starts with all bits set and is inverted at the end, so empty input gives 0 and the text
// "123456789" gives 0xcbf43926.
std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        // The cast keeps a byte such as 0x89 from being sign-extended where char is signed.
        // Extended, it would become 0xffffff89 and flip the upper 24 bits of the register too.
        crc ^= static_cast<std::uint8_t>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Highest byte first, the order PNG uses for its numbers: 4000 is 0x0fa0 and comes out as 00 00 0f
// a0. The length is given explicitly below because such values hold zero bytes, at which a C
// string would end.
QByteArray be32(std::uint32_t value)
{
    const std::array<char, 4> bytes { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    return QByteArray(bytes.data(), 4);
}

QByteArray png_chunk(const char* type, const QByteArray& data)
{
    // The checksum covers the type and the data, while the length counts the data alone. For the
    // 13 bytes of an IHDR the length field says 13 and the checksum runs over 17.
    const QByteArray body = QByteArray(type) + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
}

// A valid start of a PNG far over the size limit: its header and the first row's bytes only.
QByteArray huge_png_header(std::uint32_t width, std::uint32_t height)
{
    // Width and height take four bytes each, and the five that follow make up the 13 bytes of this
    // chunk. The explicit 5 is needed because three of them are zero.
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray zlib = qCompress(QByteArray(64, '\0')).mid(4); // qCompress puts the length first
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zlib)
        + png_chunk("IEND", {});
}

// What the window gives for the same source and settings: the core calls the Confirm and
// Save handlers make, decoded again for comparison.
QImage window_result(
    const QString& source, const WatermarkRequest& request, std::string_view stem, const EncodeOptions& encode)
{
    // The steps build on each other: the decoded picture is stamped, and its metadata goes past
    // the stamp to the encoder. Any failure here is a broken reference and not a finding about the
    // tool, so it ends the program with the core's own reason.
    auto decoded = decode_picture(source);
    if (!decoded)
        qFatal("reference decode: %s", decoded.error().c_str());
    // `stem` names a font file such as "arial" or "times", not a family. The size is given to the
    // font here and also stands in the request, so both come from request.font_size and cannot
    // drift apart.
    auto font = Font::load(font_path(kAssets, stem), request.font_size);
    if (!font)
        qFatal("reference font: %s", font.error().c_str());
    auto stamped = stamp_watermark(decoded->image, *font, request, {});
    if (!stamped)
        qFatal("reference stamp: %s", stamped.error().c_str());
    auto bytes = encode_picture(*stamped, decoded->metadata, encode);
    if (!bytes)
        qFatal("reference encode: %s", bytes.error().c_str());
    // The result goes through the encoder and back, so JPEG loss is part of it. The stamped
    // picture itself could not be compared with a decoded output file, since the loss would show
    // as a difference.
    return QImage::fromData(bytes->bytes);
}

// What a file is by its signature alone, independent of the tool's own sniffing.
QByteArray content_kind(const QByteArray& bytes)
{
    // The first matching signature wins. Input too short for a test simply fails it, because
    // startsWith and mid accept any length, so an empty array ends as "other".
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    // RIFF is a container that other kinds of file use too, so the form name at bytes 8 to 11 has
    // to agree as well.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "webp";
    // Both byte orders of TIFF are accepted. Each signature holds a zero byte, so it is built with
    // a length of 4; as plain literals the two would be cut at that zero, to three and two
    // characters.
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return "tiff";
    // The first four bytes are the length of the box and vary, so the match begins at byte 4. A
    // HEIC file carries another brand there and is reported as "other".
    if (bytes.mid(4, 8) == "ftypavif")
        return "avif";
    return "other";
}

// Reads through Qt's own loaders and not through the tool's decoder. A missing or damaged file
// gives a null image, which the callers notice by isNull or by a failed comparison.
QImage decoded_file(const QString& path)
{
    QImage image(path);
    return image;
}

// A photo-like picture saved in dir as name, in the format its ending names (PNG or JPEG).
QString saved_shot(const QTemporaryDir& dir, const QString& name, int width, int height)
{
    // The picture lies directly in dir, not in a sub-folder, so an output folder "out" beside it
    // cannot clash with it. Any ending other than .png is written as JPEG.
    const QString path = dir.filePath(name);
    save(photo(width, height), path, name.endsWith(".png") ? "png" : "jpg");
    return path;
}

// The roads a picture can take through the tool, as rows: a file's name and whether it comes
// on standard input.
void every_road_rows()
{
    // To be called from a test's _data slot, since columns and rows belong to the test being
    // prepared. The column names must match the QFETCH names in that test. An unstreamed row
    // passes the file as an INPUT; a streamed one sends its bytes through "-" and takes the result
    // from standard output.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("streamed");
    QTest::newRow("upright JPEG, the banded road") << "shot.jpg" << false;
    QTest::newRow("PNG, the whole-picture road") << "shot.png" << false;
    QTest::newRow("standard input to standard output") << "shot.jpg" << true;
}

} // namespace

// Qt Test runs the private slots in the order of declaration; a slot ending in _data supplies the
// rows of the slot with the same name before it. Each test works in a QTemporaryDir of its own,
// which is removed with everything in it when the test returns, so tests do not see each other's
// files.
class TestBatchTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // If this slot fails, Qt Test runs none of the others, so a missing binary or missing
        // fonts give one clear message.
        QVERIFY2(QFile::exists(kTool), qPrintable(kTool));
        QVERIFY2(QFile::exists(kAssets + "/arial.ttf"), "fonts missing: run the deployment step (deploy_fonts)");
    }

    // libpng and libtiff print their own complaints on standard error unless taken over; each
    // failed file must still be one line, with the reason in words, and then the summary.
    void library_messages_stay_out_of_the_report()
    {
        QTemporaryDir dir;
        // Within the size limit, but with data for a fraction of the first row only.
        write_bytes(dir.filePath("in/short.png"), huge_png_header(4000, 4000));
        // A TIFF whose first directory claims 200 entries that the file does not hold.
        write_bytes(dir.filePath("in/cut.tif"), QByteArray("II*\0\x08\0\0\0\xc8\0", 10) + QByteArray(40, '\0'));
        // One job and a fixed order of inputs make the order of the error lines predictable, which
        // the comparison of the whole list below relies on.
        const Run run = run_tool({ "--assets", kAssets, "-j", "1", "--text", "SAMPLE", "-o", dir.filePath("out"),
            dir.filePath("in/cut.tif"), dir.filePath("in/short.png") });
        QVERIFY2(run.status == 1, qPrintable(run.err));
        // The last line ends in a newline, and splitting there would add an empty entry that the
        // expected list does not have.
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines,
            QStringList({ "quillora-batch: " + dir.filePath("in/cut.tif") + ": the file is damaged or incomplete",
                "quillora-batch: " + dir.filePath("in/short.png") + ": the file is damaged or incomplete",
                "0 written, 2 failed" }));
    }

    // The tool starts itself again for glibc's huge-page tunable; the running batch must still
    // be called quillora-batch, or pgrep, top and killall cannot find it.
    void running_batch_keeps_its_name()
    {
        // Twenty-four pictures with a single job keep the batch busy while /proc is looked at.
        // With too little work the process could be gone before its environment and name were
        // read.
        QTemporaryDir dir;
        QStringList inputs;
        for (int i = 0; i < 24; ++i) {
            inputs.append(dir.filePath(QStringLiteral("in/%1.jpg").arg(i)));
            save(photo(1200, 900), inputs.last(), "jpeg");
        }
        QProcess process;
        // run_tool returns only after the tool has ended, so this test drives a QProcess itself.
        process.start(kTool,
            QStringList { "--assets", kAssets, "-j", "1", "--text", "SAMPLE", "-o", dir.filePath("out") } + inputs);
        QVERIFY(process.waitForStarted());
        // The process number is taken once and used for both readings. The restart must therefore
        // keep it, as replacing the program within the same process does.
        const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
        // The file is opened again on each call because its content changes when the tool
        // restarts. A process already gone gives an empty array, which fails the checks and does
        // not crash them.
        const auto read_proc = [&](const char* name) {
            QFile file(proc + QLatin1String(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Past the restart: the environment holds the tunable the tool set for it.
        QTRY_VERIFY_WITH_TIMEOUT(read_proc("environ").contains("glibc.malloc.hugetlb"), 20'000);
        // Linux keeps at most 15 characters of a process name here, and "quillora-batch" has 14,
        // so it can be compared in full. The kernel adds a newline, hence the trim.
        QCOMPARE(read_proc("comm").trimmed(), QByteArray("quillora-batch"));
        QVERIFY(testing::has_ended(process, 120'000));
        QCOMPARE(process.exitCode(), 0);
    }

    void same_pixels_as_the_window_data()
    {
        // Each row says the same thing twice: as command line options for the tool, and as plain
        // values from which the reference is made. A row is right only if both halves agree.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<bool>("png");
        // With no options given, the values in this row pin the tool's defaults: tiled, arial,
        // size 40, rotation 45 and transparency 128. A changed default shows up here.
        QTest::newRow("tiled, start settings")
            << QStringList {} << int(Layout::Tiled) << "arial" << 40 << 45 << 128 << false;
        // Here the font is asked for by its family name, with spaces, and must lead to the file
        // "times". The row with "cour" below uses the file's stem instead, so both ways of naming
        // a font are covered.
        QTest::newRow("tiled, every setting changed")
            << QStringList { "--font", "Times New Roman", "--size", "64", "--rotation", "30", "--transparency", "200" }
            << int(Layout::Tiled) << "times" << 64 << 30 << 200 << false;
        QTest::newRow("single, start settings")
            << QStringList { "--layout", "single" } << int(Layout::Single) << "arial" << 40 << 45 << 128 << false;
        QTest::newRow("single, large solid text")
            << QStringList { "--layout", "single", "--font", "cour", "--size", "120", "--transparency", "255" }
            << int(Layout::Single) << "cour" << 120 << 45 << 255 << false;
        QTest::newRow("tiled, PNG out of a picture with alpha")
            << QStringList { "--format", "png", "--rotation", "180" } << int(Layout::Tiled) << "arial" << 40 << 180
            << 128 << true;
    }
    void same_pixels_as_the_window()
    {
        // The fetched types must match the columns exactly, or Qt Test stops. Layout travels as an
        // int for that reason and is turned back into the enum when the request is built.
        QFETCH(QStringList, options);
        QFETCH(int, layout);
        QFETCH(QString, stem);
        QFETCH(int, size);
        QFETCH(int, rotation);
        QFETCH(int, alpha);
        QFETCH(bool, png);
        QTemporaryDir dir;
        const QString source = dir.filePath(png ? "in/photo.png" : "in/photo.jpg");
        if (png)
            save(photo(900, 600, true), source, "png");
        else
            save(photo(900, 600), source, "jpg");

        // Three jobs share the cores: the split must not change a pixel.
        QFile words(dir.filePath("second.jpg"));
        // The second input has a picture's name but text inside. It gives the run a failure of its
        // own, so the status below is 1 even though the picture beside it is written.
        QVERIFY(words.open(QIODevice::WriteOnly) && words.write("not a picture\n") > 0);
        words.close();
        const Run run = run_tool(QStringList { "--text", "Quillora ©", "--assets", kAssets, "-j", "3", source,
                                     dir.filePath("second.jpg"), "-o", dir.filePath("out") }
            + options);
        QCOMPARE(run.status, 1); // second.jpg is no picture
        QVERIFY2(run.err.contains(dir.filePath("second.jpg") + ": "), qPrintable(run.err));
        QVERIFY2(run.err.endsWith("1 written, 1 failed\n"), qPrintable(run.err));
        QCOMPARE(run.out, QString()); // no trace lines from the batch tool

        // The size, rotation, transparency and layout come from the row and repeat what `options`
        // told the tool. Everything not named keeps the core's default, as it does in the tool
        // when the option is left out.
        const WatermarkRequest request { .text = QStringLiteral("Quillora ©"),
            .font_size = size,
            .rotation = rotation,
            .transparency = alpha,
            .layout = Layout(layout) };
        const EncodeOptions encode { .format = png ? ImageFormat::Png : ImageFormat::Jpeg };
        const QImage expected = window_result(source, request, stem.toStdString(), encode);
        const QImage written = decoded_file(dir.filePath(png ? "out/photo.png" : "out/photo.jpg"));
        QCOMPARE(written.size(), QSize(900, 600));
        // QImage's equality also looks at the pixel format, so both sides are brought to RGBA
        // first. After that a single differing channel value in any pixel fails the test.
        QCOMPARE(written.convertToFormat(QImage::Format_RGBA8888), expected.convertToFormat(QImage::Format_RGBA8888));
        // And the watermark is really there.
        const QImage plain = decoded_file(source).convertToFormat(QImage::Format_RGBA8888);
        QVERIFY(written.convertToFormat(QImage::Format_RGBA8888) != plain);
    }

    // Fields in the text are filled per picture on every road: band by band for an upright JPEG,
    // whole for other pictures.
    void text_fields_are_filled_on_every_road_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::newRow("upright JPEG, the banded road") << "shot.jpg"
                                                       << "jpg";
        QTest::newRow("PNG, the whole-picture road") << "shot.png"
                                                     << "png";
    }
    void text_fields_are_filled_on_every_road()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString source = dir.filePath(name);
        save(photo(640, 400), source, qPrintable(format));
        // The tool gets the fields unfilled, while the reference request below holds the finished
        // words. For a file shot.jpg or shot.png of 640 by 400 pixels the text must become "shot
        // 640x400".
        const Run run = run_tool(QStringList { "--text", "{stem} {width}x{height}", "--layout", "single", "--size",
            "60", "--assets", kAssets, source, "-o", dir.filePath("out") });
        QCOMPARE(run.status, 0);

        const WatermarkRequest request {
            .text = QStringLiteral("shot 640x400"), .font_size = 60, .layout = Layout::Single
        };
        const QImage expected = window_result(source, request, "arial", {});
        // Without --format the output is a JPEG, so both rows end in out/shot.jpg, the PNG input
        // too.
        const QImage written = decoded_file(dir.filePath("out/shot.jpg"));
        QCOMPARE(written.convertToFormat(QImage::Format_RGBA8888), expected.convertToFormat(QImage::Format_RGBA8888));
    }

    // A field the picture has no value for leaves its separators: said once per picture, on
    // every road, unless the field has a fallback or --missing stands in.
    void an_empty_field_is_said_on_every_road_data() { every_road_rows(); }
    void an_empty_field_is_said_on_every_road()
    {
        QFETCH(QString, name);
        QFETCH(bool, streamed);
        QTemporaryDir dir;
        const QString source = saved_shot(dir, name, 320, 200);
        // Returns what the tool said on standard error, whichever road the row asks for. Without
        // --overwrite the file road would fail from its second call on, because the calls in one
        // row write to the same output name.
        const auto run_with = [&](const QString& text, const QStringList& more) {
            const QStringList options = QStringList { "--text", text, "--assets", kAssets } + more;
            if (streamed)
                return QString::fromUtf8(
                    quillora::testing::run_batch_tool(options + QStringList { "-", "-o", "-" }, read_bytes(source))
                        .err);
            return run_tool(options + QStringList { source, "-o", dir.filePath("out"), "--overwrite" }).err;
        };
        const QString said = run_with("© {artist} · {lens} · {artist} · {stem}", {});
        // The warning lists each empty field once, in the order of the text: {artist} occurs twice
        // there but is named once, and {stem} has a value and is left out.
        const QString warning = "warning: {artist} and {lens} came out empty: the picture has no value for them "
                                "(give a fallback, {artist|TEXT}, or --missing TEXT)\n";
        QVERIFY2(said.contains(warning), qPrintable(said));
        QCOMPARE(said.count("came out empty"), 1);
        // Two ways to keep it quiet. In the first text {lens|} has an empty fallback, which still
        // counts as one; in the second the fields have none and --missing supplies the words.
        for (const auto& [text, more] : { std::pair { QString("© {artist|Ana Lima} · {lens|}"), QStringList {} },
                 std::pair { QString("© {artist} · {lens}"), QStringList { "--missing", "n/a" } } }) {
            const QString quiet = run_with(text, more);
            QVERIFY2(!quiet.contains("came out empty"), qPrintable(quiet));
        }
    }

    // A logo beside the text comes out as the core stamps it, on each road a picture can take.
    void a_logo_on_every_road_data() { every_road_rows(); }
    void a_logo_on_every_road()
    {
        QFETCH(QString, name);
        QFETCH(bool, streamed);
        QTemporaryDir dir;
        const QString source = saved_shot(dir, name, 640, 400);
        const QString logo = dir.filePath("mark.svg");
        write_bytes(logo,
            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 5'>"
            "<ellipse cx='4' cy='2.5' rx='4' ry='2.5' fill='#e03c28' fill-opacity='0.75'/></svg>");
        const QStringList options { "--text", "© Ana", "--logo", logo, "--logo-size", "15%", "--layout", "single",
            "--position", "bottom-right", "--margin", "12", "--size", "40", "--assets", kAssets };
        QImage written;
        // The streamed result is a JPEG on standard output. run_batch_tool hands it back as raw
        // bytes, whereas Run::out would have passed it through UTF-8 decoding and damaged it.
        if (streamed) {
            const quillora::testing::BatchRun run
                = quillora::testing::run_batch_tool(options + QStringList { "-", "-o", "-" }, read_bytes(source));
            QCOMPARE(run.status, 0);
            written = QImage::fromData(run.out);
        } else {
            const Run run = run_tool(options + QStringList { source, "-o", dir.filePath("out") });
            QCOMPARE(run.status, 0);
            written = decoded_file(dir.filePath("out/shot.jpg"));
        }

        auto loaded = Logo::load_file(logo.toStdString());
        QVERIFY(loaded);
        WatermarkRequest request { .text = QStringLiteral("© Ana"), .font_size = 40, .layout = Layout::Single };
        // These values repeat the options: BottomRight and 12 for --position and --margin, and
        // further down 15 with true for --logo-size 15%. If an option above is changed, its
        // counterpart here has to follow.
        request.placement = { Anchor::BottomRight, 12, false, Fit::Shrink };
        request.logo = *loaded;
        request.logo_size = { 15, true };
        const QImage expected = window_result(source, request, "arial", {});
        QVERIFY(!written.isNull());
        QCOMPARE(written.convertToFormat(QImage::Format_RGBA8888), expected.convertToFormat(QImage::Format_RGBA8888));
        // Equal pictures would prove little if both sides had dropped the logo. The same request
        // without it must give a different picture, which shows that the logo left a trace in the
        // expected one.
        request.logo.reset();
        QVERIFY(window_result(source, request, "arial", {}) != expected); // the logo is in it
    }

    // A character no installed font draws is named on the file's line on every road, without
    // --verbose and not as a metadata warning; --quiet keeps it back as other lines.
    void undrawn_characters_are_named_on_every_road_data() { every_road_rows(); }
    void undrawn_characters_are_named_on_every_road()
    {
        QFETCH(QString, name);
        QFETCH(bool, streamed);
        QTemporaryDir dir;
        const QString source = saved_shot(dir, name, 320, 200);
        // U+E000 lies in Unicode's private use area, to which the standard assigns no character.
        // It stands twice in the text, yet the warning is expected once per run.
        const QStringList options { "--text", QString::fromUtf8("a \uE000 b \uE000"), "--assets", kAssets };
        const QStringList where = streamed ? QStringList { "-", "-o", "-" } : QStringList { source, "-o", "out" };
        const QString warning = "warning: no installed font draws U+E000 (drawn as a box)";
        // The same command runs twice, loud and then quiet. Quiet must hold back the warning
        // without changing the exit status.
        for (const bool quiet : { false, true }) {
            const Run run = run_tool(options + (quiet ? QStringList { "-q" } : QStringList {}) + where, dir.path(),
                streamed ? read_bytes(source) : QByteArray());
            QCOMPARE(run.status, 0);
            QCOMPARE(run.err.count(warning), quiet ? 0 : 1);
            // Only the file road has a path to check in front of the warning. Its output is then
            // removed further down, because the second pass writes to the same name without
            // --overwrite and would otherwise fail.
            if (!quiet && !streamed)
                QVERIFY2(run.err.contains(source + ": " + warning), qPrintable(run.err));
            QVERIFY2(!run.err.contains("metadata warnings"), qPrintable(run.err));
            if (!streamed)
                QVERIFY(QFile::remove(dir.filePath("out/shot.jpg")));
        }
    }

    // Quality and metadata policy reach the encoder: each output is byte for byte what the
    // window's encoder makes with the same options, from a camera file with GPS and a turn.
    void encoder_options_reach_the_encoder_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("policy");
        // The first row gives no options and so pins the defaults. The policy is carried as an int
        // and turned back into MetadataPolicy in the test.
        QTest::newRow("defaults: quality 75, safe") << QStringList {} << 75 << int(MetadataPolicy::Safe);
        QTest::newRow("quality 95") << QStringList { "--quality", "95" } << 95 << int(MetadataPolicy::Safe);
        QTest::newRow("quality 1") << QStringList { "--quality", "1" } << 1 << int(MetadataPolicy::Safe);
        QTest::newRow("metadata all") << QStringList { "--metadata", "all" } << 75 << int(MetadataPolicy::All);
        QTest::newRow("metadata none") << QStringList { "--metadata", "none" } << 75 << int(MetadataPolicy::None);
    }
    void encoder_options_reach_the_encoder()
    {
        QFETCH(QStringList, options);
        QFETCH(int, quality);
        QFETCH(int, policy);
        QTemporaryDir dir;
        const QString source = dir.filePath("camera.jpg");
        write_bytes(source, camera_jpeg(QSize(480, 320)));
        const Run run = run_tool(
            QStringList { "--text", "SAMPLE", "--assets", kAssets, source, "-o", dir.filePath("out") } + options);
        QCOMPARE(run.status, 0);

        // The reference is built here and not through window_result, because that returns decoded
        // pixels, and neither the metadata nor the exact quality could be compared from those.
        auto decoded = decode_picture(source);
        QVERIFY(decoded);
        auto font = Font::load(font_path(kAssets, "arial"), 40);
        QVERIFY(font);
        auto stamped = stamp_watermark(decoded->image, *font, WatermarkRequest { .text = "SAMPLE" }, {});
        QVERIFY(stamped);
        const EncodeOptions encode { .quality = quality, .metadata = MetadataPolicy(policy) };
        auto expected = encode_picture(*stamped, decoded->metadata, encode);
        QVERIFY(expected);
        const QByteArray written = read_bytes(dir.filePath("out/camera.jpg"));
        // Comparing bytes is stricter than comparing pixels: it covers the metadata blocks and the
        // encoder's settings. It works only while the encoder gives the same bytes for the same
        // input.
        QCOMPARE(written, expected->bytes);
        // The rows must tell the options apart, or equal bytes would prove nothing.
        static QSet<QByteArray> seen;
        // `seen` is static and so outlives the call, collecting the output of each row. Two rows
        // with equal bytes fail here, for instance if --quality had no effect.
        QVERIFY(!seen.contains(written));
        seen.insert(written);
    }

    void a_folder_of_mixed_files()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        save(photo(320, 240), in + "/good-1.jpg", "jpg");
        save(photo(300, 200, true), in + "/good-2.png", "png");
        // Whether Qt can write WebP depends on its installed plugins. Without one the file is not
        // made, and the expected list and the count in the summary shrink with it.
        const bool webp = QImageWriter::supportedImageFormats().contains("webp");
        if (webp)
            save(photo(200, 150), in + "/good-3.webp", "webp");
        // Named as a picture, so a failure; a notes.txt would be skipped as a camera card's companion.
        write_bytes(in + "/notes.jpg", "Shoot on Saturday, 9 o'clock.\n");
        // The inner block ends the buffer's life before the bytes are cut. Half of a valid JPEG
        // still has a proper header, so the failure has to come from the missing data and not from
        // the format check.
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            photo(640, 480).save(&buffer, "JPEG", 90);
        }
        write_bytes(in + "/truncated.jpg", jpeg.left(jpeg.size() / 2));
        write_bytes(in + "/huge.png", huge_png_header(20000, 20000));
        write_bytes(in + "/empty.jpg", {});

        const Run run = run_tool({ "--text", "SAMPLE", "--assets", kAssets, in, "--output", dir.filePath("out") });
        QCOMPARE(run.status, 1);
        QStringList expected_files { "good-1.jpg", "good-2.jpg" };
        if (webp)
            expected_files << "good-3.jpg";
        QCOMPARE(files_below(dir.filePath("out")), expected_files);
        for (const QString& name : expected_files)
            QVERIFY(!decoded_file(dir.filePath("out/" + name)).isNull());

        // One line per failure, naming the file and the reason, then the summary; nothing else.
        QStringList lines = run.err.split(u'\n', Qt::SkipEmptyParts);
        // takeLast removes the summary from the list as it is compared, so the lines left over are
        // the failures alone and can be counted.
        QCOMPARE(lines.takeLast(), QString("%1 written, 4 failed").arg(expected_files.size()));
        QVERIFY2(lines.size() == 4, qPrintable(run.err));
        for (const char* name : { "notes.jpg", "truncated.jpg", "huge.png", "empty.jpg" }) {
            const QString prefix = "quillora-batch: " + in + "/" + name + ": ";
            // No -j is given, so the order of the failures is not relied on; each file's line is
            // looked up by its prefix instead.
            const auto line
                = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
            QVERIFY2(line != lines.end(), qPrintable(run.err));
            QVERIFY2(line->size() > prefix.size() + 3, qPrintable(*line)); // a reason follows
        }
        // The result can be dereferenced without a check because the loop above has already found
        // a line for huge.png.
        const QString huge
            = *std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains("huge.png"); });
        QVERIFY2(huge.contains("20000"), qPrintable(huge)); // the refusal gives the dimensions
    }

    // --format same: each output in its input's format as its content says (a PNG named .jpg
    // included), HEIC and BMP as JPEG, every ending the format's; a.png and a.jpg both written.
    void same_format_keeps_each_inputs_format()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        const QImage source = photo(96, 64);
        // The unmarked originals are made with the core's own encoder, one call per format, and a
        // failure there ends the program as a fixture problem.
        const auto encoded = [&](ImageFormat format) {
            auto bytes = encode_picture(source, {}, EncodeOptions { .format = format });
            if (!bytes)
                qFatal("fixture: %s", bytes.error().c_str());
            return bytes->bytes;
        };
        QDir().mkpath(in);
        write_bytes(in + "/a.jpg", encoded(ImageFormat::Jpeg));
        write_bytes(in + "/a.png", encoded(ImageFormat::Png));
        write_bytes(in + "/c.webp", encoded(ImageFormat::Webp));
        write_bytes(in + "/d.tif", encoded(ImageFormat::Tiff));
        write_bytes(in + "/e.avif", encoded(ImageFormat::Avif));
        fixture::HeifRequest heic;
        heic.pixels = source;
        write_bytes(in + "/f.heic", fixture::make_heic(heic));
        save(source, in + "/g.bmp", "bmp");
        write_bytes(in + "/png-named-as.jpg", encoded(ImageFormat::Png));

        const QString out = dir.filePath("out");
        const Run run = run_tool({ "--text", "S", "--assets", kAssets, "--format", "same", in, "-o", out });
        QVERIFY2(run.status == 0, qPrintable(run.err));
        // The pairs are in the order of their names, because they are compared directly with the
        // list from files_below. The second half is the kind told by the content, so an output
        // with the right ending but the wrong bytes fails too.
        const QList<std::pair<QString, QByteArray>> expected { { "a.jpg", "jpeg" }, { "a.png", "png" },
            { "c.webp", "webp" }, { "d.tif", "tiff" }, { "e.avif", "avif" }, { "f.jpg", "jpeg" }, { "g.jpg", "jpeg" },
            { "png-named-as.png", "png" } };
        QStringList names;
        for (const auto& [name, kind] : expected)
            names << name;
        QCOMPARE(files_below(out), names);
        for (const auto& [name, kind] : expected) {
            const QByteArray written = read_bytes(out + "/" + name);
            QCOMPARE(content_kind(written), kind);
            auto decoded = decode_picture_bytes(written);
            QVERIFY2(decoded, qPrintable(name));
            QCOMPARE(decoded->image.size(), source.size());
        }

        // The same folder under one fixed format collides on "a", and nothing is written.
        const Run fixed
            = run_tool({ "--text", "S", "--assets", kAssets, "--format", "png", in, "-o", dir.filePath("fixed") });
        // Under --format png both a.jpg and a.png lead to a.png. The refusal is status 2, the code
        // for a run stopped as a whole, and not 1 for single failures.
        QCOMPARE(fixed.status, 2);
        QVERIFY2(fixed.err.contains("would both be written to"), qPrintable(fixed.err));
    }

    // A picture from standard input is named and written in its own format too.
    void same_format_from_standard_input()
    {
        QTemporaryDir dir;
        auto webp = encode_picture(photo(64, 48), {}, EncodeOptions { .format = ImageFormat::Webp });
        QVERIFY(webp);
        QProcess process;
        process.start(
            kTool, { "--text", "S", "--assets", kAssets, "--format", "same", "-", "-o", dir.filePath("out") });
        QVERIFY(process.waitForStarted());
        process.write(webp->bytes);
        process.closeWriteChannel();
        // A picture on standard input has no file name, so the output takes the stem "stdin", and
        // its ending comes from the format found in the bytes, here .webp.
        QVERIFY(process.waitForFinished(60'000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        QCOMPARE(files_below(dir.filePath("out")), QStringList { "stdin.webp" });
        QCOMPARE(content_kind(read_bytes(dir.filePath("out/stdin.webp"))), QByteArray("webp"));
    }

    // A pipe states no size: a picture whose head declares data past its first megabyte
    // (an uncompressed TIFF's strips, a PNG's later chunks) is judged once all of it is read.
    void large_pictures_through_a_pipe_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("uncompressed TIFF") << QByteArray("tiff");
        QTest::newRow("PNG of noise") << QByteArray("png");
    }

    void large_pictures_through_a_pipe()
    {
        QFETCH(QByteArray, format);
        // 900 by 700 pixels of three bytes make 1,890,000 bytes, well past one megabyte
        // (1,048,576). Noise hardly compresses, so the PNG stays above that size too.
        QImage noise(900, 700, QImage::Format_RGB888);
        // The fixed seed gives the same noise in every run, so a failure can be repeated.
        std::minstd_rand random(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.bytesPerLine(); ++x)
                noise.scanLine(y)[x] = static_cast<uchar>(random() >> 8);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(QImageWriter(&buffer, format).write(noise));
        // Guards the fixture itself: a file below this size would pass without touching the case
        // the test is for.
        QVERIFY(bytes.size() > (1 << 20));
        // The first "-" belongs to -o and means standard output; the second is the INPUT and means
        // standard input. The bytes go to the tool through the pipe.
        const Run run = run_tool({ "--text", "SAMPLE", "--assets", kAssets, "-o", "-", "-" }, {}, bytes);
        QVERIFY2(run.status == 0, qPrintable(run.err));
    }

    void existing_outputs_and_overwrite()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("in/a.jpg");
        save(photo(200, 160), source, "jpg");
        const QString out = dir.filePath("out");
        const QString result = out + "/a.jpg";
        QCOMPARE(run_tool({ "--text", "FIRST", "--assets", kAssets, source, "-o", out }).status, 0);
        const QByteArray first = read_bytes(result);
        // An empty result would make the later comparisons with `first` meaningless, so it is
        // ruled out before the second run.
        QVERIFY(!first.isEmpty());

        // Without --overwrite an existing output is an error for that file and stays as it was.
        const Run again = run_tool({ "--text", "SECOND", "--assets", kAssets, source, "-o", out });
        QCOMPARE(again.status, 1);
        QVERIFY2(
            again.err.contains(result
                + " already exists (use --overwrite to replace it, or --skip-existing to keep it and finish the rest)"),
            qPrintable(again.err));
        QVERIFY(again.err.endsWith("0 written, 1 failed\n"));
        QCOMPARE(read_bytes(result), first);

        const Run replaced = run_tool({ "--text", "SECOND", "--assets", kAssets, "--overwrite", source, "-o", out });
        QCOMPARE(replaced.status, 0);
        QCOMPARE(replaced.err, QString("1 written, 0 failed\n"));
        // The second text differs from the first, so different bytes show that the file was really
        // replaced and not merely reported as written.
        QVERIFY(read_bytes(result) != first);
        QCOMPARE(files_below(out), QStringList { "a.jpg" }); // no staging file left behind
    }

    void outputs_that_would_clash_or_replace_an_input_stop_the_run_data()
    {
        QTest::addColumn<QString>("case_name");
        QTest::addColumn<QString>("message");
        QTest::newRow("two inputs, one output") << "clash"
                                                << "would both be written to";
        QTest::newRow("output folder is the input folder") << "in place"
                                                           << "is an input";
        QTest::newRow("output a symbolic link to the input") << "symlink"
                                                             << "is an input";
    }
    void outputs_that_would_clash_or_replace_an_input_stop_the_run()
    {
        QFETCH(QString, case_name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        save(photo(200, 160), in + "/a.jpg", "jpg");
        save(photo(100, 80), in + "/b.jpg", "jpg");
        QString out = dir.filePath("out");
        QStringList arguments { "--text", "SAMPLE", "--assets", kAssets, in };
        // a.jpg is there already, and JPEG is the default output, so a.png beside it would also
        // become out/a.jpg.
        if (case_name == u"clash")
            save(photo(200, 160), in + "/a.png", "png");
        if (case_name.startsWith(u"in place"))
            out = in;
        if (case_name.endsWith(u"overwrite"))
            arguments << "--overwrite";
        if (case_name == u"symlink") {
            QDir().mkpath(out);
            // The output folder is a different one here, but its a.jpg leads back to the input.
            // Comparing the paths as text would miss that; the link has to be followed.
            QVERIFY(QFile::link(in + "/a.jpg", out + "/a.jpg"));
        }
        // Taken after the links and extra files are in place, so the comparison after the run
        // shows only what the tool itself did. A newly written file or a leftover would change the
        // list.
        const QStringList before = files_below(dir.path());
        const QByteArray input = read_bytes(in + "/a.jpg");

        const Run run = run_tool(arguments << "-o" << out);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.err.endsWith("quillora-batch: nothing was written\n"));
        QCOMPARE(files_below(dir.path()), before);
        QCOMPARE(read_bytes(in + "/a.jpg"), input);
    }

    // Asked for, writing over the source works as saving over it does in the window: each picture
    // is read whole, then its file replaced by the watermarked copy; a link stays a link.
    void in_place_with_overwrite_replaces_each_picture_data()
    {
        QTest::addColumn<bool>("through_link");
        QTest::newRow("output folder is the input folder") << false;
        QTest::newRow("output is a symbolic link to the input") << true;
    }
    void in_place_with_overwrite_replaces_each_picture()
    {
        QFETCH(bool, through_link);
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        save(photo(200, 160), in + "/a.jpg", "jpg");
        QString out = in;
        if (through_link) {
            out = dir.filePath("out");
            QDir().mkpath(out);
            QVERIFY(QFile::link(in + "/a.jpg", out + "/a.jpg"));
        }
        const QByteArray before = read_bytes(in + "/a.jpg");
        const WatermarkRequest request { .text = QStringLiteral("SAMPLE") };
        // This must be worked out before the run. Afterwards the source holds the watermarked
        // copy, and a reference made from it would carry the mark twice.
        const QImage expected = window_result(in + "/a.jpg", request, "arial", EncodeOptions {});

        const Run run = run_tool({ "--text", "SAMPLE", "--assets", kAssets, "--overwrite", in + "/a.jpg", "-o", out });
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QString("1 written, 0 failed\n"));
        QVERIFY(read_bytes(in + "/a.jpg") != before);
        // Read through the input's path in both rows. With the link, this shows that the file it
        // points to was replaced; the check after it shows that the link itself is still one.
        QCOMPARE(decoded_file(in + "/a.jpg"), expected);
        if (through_link)
            QVERIFY(QFileInfo(out + "/a.jpg").isSymLink());
        QCOMPARE(files_below(in), QStringList { "a.jpg" }); // no staging file left behind
    }

    // --verbose names each picture whose line was made smaller and the colour auto chose; without
    // auto the JPEG takes the banded road, which reports the same.
    // A size in percent goes as large as the picture asks for, past the 200 pixels a size in
    // pixels is held to, and --verbose says the size drawn.
    void relative_sizes_follow_the_picture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QStringList>("side");
        QTest::addColumn<QString>("note");
        // 30% of the shorter side, 900, is 270. In the next row 4% of 600 is 24.
        QTest::newRow("30% of 900 past 200")
            << QSize(1200, 900) << "30%" << QStringList {} << "text size 270 px (30% of the shorter side)";
        QTest::newRow("4% of 600 below 200")
            << QSize(900, 600) << "4%" << QStringList {} << "text size 24 px (4% of the shorter side)";
        // 2.5% of 200 would be 5 pixels, so the lower bound of 20 takes over. The note still gives
        // the share that was asked for.
        QTest::newRow("at least 20") << QSize(300, 200) << "2.5%" << QStringList {}
                                     << "text size 20 px (2.5% of the shorter side)";
        QTest::newRow("5% of the long side 1200") << QSize(1200, 900) << "5%" << QStringList { "--size-of", "long" }
                                                  << "text size 60 px (5% of the longer side)";
        // On a portrait of 600 by 900 the width is also the shorter side, so this row and the last
        // both give 60. Only the wording of the note tells which side was used.
        QTest::newRow("10% of a portrait's width")
            << QSize(600, 900) << "10%" << QStringList { "--size-of", "width" } << "text size 60 px (10% of the width)";
        QTest::newRow("short said outright") << QSize(600, 900) << "10%" << QStringList { "--size-of", "short" }
                                             << "text size 60 px (10% of the shorter side)";
    }
    void relative_sizes_follow_the_picture()
    {
        QFETCH(QSize, size);
        QFETCH(QString, share);
        QFETCH(QStringList, side);
        QFETCH(QString, note);
        QTemporaryDir dir;
        save(photo(size.width(), size.height()), dir.filePath("in/a.jpg"), "jpg");
        const Run run = run_tool(QStringList { "--text", "S", "--assets", kAssets, "--layout", "single", "--size",
                                     share, "-v", dir.filePath("in/a.jpg"), "-o", dir.filePath("out") }
            + side);
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.contains("a.jpg: " + note + "\n"), qPrintable(run.err));
    }

    // Lengths in percent of the text size write the bytes their pixels write, on the banded
    // JPEG road and in memory alike.
    void percent_lengths_write_the_pixel_runs_bytes_data()
    {
        QTest::addColumn<QStringList>("percent");
        QTest::addColumn<QStringList>("pixels");
        // 10% of a text size of 40 is 4, for both offsets of the shadow.
        QTest::newRow("shadow 10%,10% at 40 is 4,4") << QStringList { "--size", "40", "--shadow", "10%,10%" }
                                                     << QStringList { "--size", "40", "--shadow", "4,4" };
        // Two steps: 10% of the shorter side, 400, makes the text 40, and the other lengths are
        // shares of that: outline 5% is 2, shadow -5%, 5% and 10% are -2, 2 and 4.
        QTest::newRow("10% of 400 px with a percent outline and shadow")
            << QStringList { "--size", "10%", "--outline", "5%,white", "--shadow", "-5%,5%,10%" }
            << QStringList { "--size", "40", "--outline", "2,white", "--shadow", "-2,2,4" };
        // 10% of the longer side, 600, makes the text 60. The shadow mixes units: 10% becomes 6,
        // the plain 3 stays 3, and 5% becomes 3.
        QTest::newRow("a share of the long side, shadow mixed") << QStringList { "--size", "10%", "--size-of", "long",
            "--shadow", "10%,3,5%,navy" } << QStringList { "--size", "60", "--shadow", "6,3,3,navy" };
    }
    void percent_lengths_write_the_pixel_runs_bytes()
    {
        QFETCH(QStringList, percent);
        QFETCH(QStringList, pixels);
        QTemporaryDir dir;
        // The JPEG and the PNG have the same pixels but take different roads through the tool.
        // Both outputs are JPEG files, which is why the loop below looks for b.jpg.
        save(photo(600, 400), dir.filePath("in/a.jpg"), "jpg");
        save(photo(600, 400), dir.filePath("in/b.png"), "png");
        const QStringList common { "--text", "Ana Lima", "--assets", kAssets, "--layout", "single", "--position",
            "bottom-right", dir.filePath("in") };
        const Run relative = run_tool(common + percent + QStringList { "-o", dir.filePath("percent") });
        QVERIFY2(relative.status == 0, qPrintable(relative.err));
        const Run absolute = run_tool(common + pixels + QStringList { "-o", dir.filePath("pixels") });
        QVERIFY2(absolute.status == 0, qPrintable(absolute.err));
        for (const char* name : { "a.jpg", "b.jpg" }) {
            const QByteArray written = read_bytes(dir.filePath("percent/") + name);
            QVERIFY(!written.isEmpty());
            QCOMPARE(written, read_bytes(dir.filePath("pixels/") + name));
        }
    }

    void verbose_says_what_the_marks_chose()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        // One flat, very light colour, so the automatic choice has a clear answer: near-black, for
        // both files.
        QImage light(480, 320, QImage::Format_RGB32);
        light.fill(qRgb(235, 238, 240));
        save(light, in + "/snow.jpg", "jpg");
        save(light, in + "/wall.png", "png");
        const Run run = run_tool({ "--text", "© Ana Lima Photography 2026", "--assets", kAssets, "--layout", "single",
            "--position", "bottom-right", "--margin", "2%", "--size", "120", "--color", "auto", "--outline", "1", "-v",
            "-j", "1", in, "-o", dir.filePath("out") });
        QCOMPARE(run.status, 0);
        for (const char* name : { "snow.jpg", "wall.png" }) {
            // The expected text stops after "120 to" because the final size depends on the font's
            // measurements. What is fixed is the size asked for and that it was reduced.
            const QString line = "quillora-batch: " + in + "/" + name + ": text made smaller to fit, 120 to ";
            QVERIFY2(run.err.contains(line), qPrintable(run.err));
        }
        QCOMPARE(run.err.count("colour auto: near-black"), 2);
        QCOMPARE(files_below(dir.filePath("out")), (QStringList { "snow.jpg", "wall.jpg" }));

        const Run banded = run_tool({ "--text", "© Ana Lima Photography 2026", "--assets", kAssets, "--layout",
            "single", "--position", "bottom", "--size", "120", "-v", in + "/snow.jpg", "-o", dir.filePath("banded") });
        QCOMPARE(banded.status, 0);
        QVERIFY2(banded.err.contains(in + "/snow.jpg: text made smaller to fit, 120 to "), qPrintable(banded.err));
        // No --color auto was given, so there is no choice to report, although the size note
        // appears on this road as well.
        QVERIFY(!banded.err.contains("colour auto"));

        // Standard input to standard output says the same.
        QFile snow(in + "/snow.jpg");
        QVERIFY(snow.open(QIODevice::ReadOnly));
        const Run piped
            = run_tool({ "--text", "© Ana Lima Photography 2026", "--assets", kAssets, "--layout", "single",
                           "--position", "bottom-right", "--size", "120", "--color", "auto", "-v", "-", "-o", "-" },
                {}, snow.readAll());
        QCOMPARE(piped.status, 0);
        QVERIFY2(piped.err.contains(": text made smaller to fit, 120 to "), qPrintable(piped.err));
        QCOMPARE(piped.err.count("colour auto: near-black"), 1);
        QVERIFY(!piped.out.isEmpty());
    }

    void recursive_keeps_the_sub_folders()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath("shoot");
        save(photo(120, 90), in + "/top.jpg", "jpg");
        save(photo(120, 90), in + "/day 1/a.jpg", "jpg");
        save(photo(90, 120), in + "/day 1/portraits/b.png", "png");
        save(photo(120, 90), in + "/day 2/a.jpg", "jpg");

        // Without -r only the pictures directly in the folder are taken, and the ones below it do
        // not make the run fail.
        const Run flat = run_tool({ "--text", "S", "--assets", kAssets, in, "-o", dir.filePath("flat") });
        QCOMPARE(flat.status, 0);
        QCOMPARE(files_below(dir.filePath("flat")), QStringList { "top.jpg" });

        const Run deep
            = run_tool({ "-r", "--text", "S", "--assets", kAssets, "--format", "png", in, "-o", dir.filePath("deep") });
        QCOMPARE(deep.status, 0);
        QCOMPARE(deep.err, QString("4 written, 0 failed\n"));
        // "day 1" and "day 2" both hold an a.jpg. Keeping the sub-folders is what stops the two
        // from meeting in one output name.
        QCOMPARE(files_below(dir.filePath("deep")),
            (QStringList { "day 1/a.png", "day 1/portraits/b.png", "day 2/a.png", "top.png" }));
        QCOMPARE(decoded_file(dir.filePath("deep/day 1/portraits/b.png")).size(), QSize(90, 120));
    }

    // A run that finds nothing to do fails (exit 1), with the option that finds the pictures
    // when sub-folders hold them; a rerun that keeps every earlier output did find its work.
    void finding_nothing_to_do_fails_data()
    {
        QTest::addColumn<QStringList>("pictures");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The expected messages are whole outputs, compared for equality. Any further line on
        // standard error, a summary included, fails the row.
        const QString none = "quillora-batch: no pictures found in the inputs\n";
        const QString deeper
            = "quillora-batch: no pictures found in the inputs (their sub-folders hold pictures: add --recursive)\n";
        QTest::newRow("an empty folder") << QStringList {} << QStringList {} << 1 << none;
        QTest::newRow("an empty folder, dry run") << QStringList {} << QStringList { "--dry-run" } << 1 << none;
        QTest::newRow("a folder of sidecars only") << QStringList { "a.xmp" } << QStringList {} << 1 << none;
        QTest::newRow("pictures only in sub-folders, without -r")
            << QStringList { "day 1/a.jpg", "day 2/b.jpg" } << QStringList {} << 1 << deeper;
        // The hint about --recursive appears only if that option would find something. With *.jpg
        // excluded it would not, so the plain message is expected.
        QTest::newRow("pictures only in sub-folders excluded, without -r")
            << QStringList { "day 1/a.jpg" } << QStringList { "--exclude", "*.jpg" } << 1 << none;
        QTest::newRow("every output kept by --skip-existing")
            << QStringList { "a.jpg" } << QStringList { "--skip-existing" } << 0 << "0 written, 0 failed, 1 skipped\n";
    }
    void finding_nothing_to_do_fails()
    {
        QFETCH(QStringList, pictures);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Made by hand because the first rows put nothing in it; save would create it only along
        // with a picture.
        QVERIFY(QDir(dir.path()).mkdir("card"));
        for (const QString& name : pictures) {
            if (name.endsWith(".xmp")) {
                QFile sidecar(dir.filePath("card/" + name));
                QVERIFY(sidecar.open(QIODevice::WriteOnly) && sidecar.write("<x:xmpmeta/>") > 0);
            } else {
                save(photo(60, 40), dir.filePath("card/" + name), "jpg");
            }
        }
        const QStringList command { "--text", "S", "--assets", kAssets, "card", "-o", "out" };
        // This row needs outputs from an earlier run. The same command without the extra option
        // makes them first, and the run below then finds its one picture already done.
        if (options.contains("--skip-existing"))
            QCOMPARE(run_tool(command, dir.path()).status, 0);
        const Run run = run_tool(command + options, dir.path());
        QCOMPARE(run.status, status);
        QCOMPARE(run.err, message);
    }

    // --save-preset says what it wrote, and where.
    void saving_a_preset_says_so()
    {
        QTemporaryDir dir;
        const Run run
            = run_tool({ "--text", "A", "--size", "30", "--colour", "navy", "--save-preset", "p.preset" }, dir.path());
        QCOMPARE(run.status, 0);
        // The three options counted are the text, the size and the colour; --save-preset itself is
        // not one of them. No INPUT and no output folder are needed for this command.
        QCOMPARE(run.err, QString("quillora-batch: wrote the preset p.preset (3 options)\n"));
        QVERIFY(QFileInfo::exists(dir.filePath("p.preset")));
    }

    void command_line_errors_process_nothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("out of range") << QStringList { "--text", "A", "--size", "300", "in", "-o", "out" } << 2
                                      << "--size must be a whole number from 20 to 200, not '300'";
        QTest::newRow("missing text") << QStringList { "in", "-o", "out" } << 2 << "--text is required";
        // The folder name is relative, and the test runs the tool in its temporary directory,
        // where no "nowhere" exists. The message names the default font's file because no --font
        // is given.
        QTest::newRow("missing font file") << QStringList { "--text", "A", "--assets", "nowhere", "in", "-o", "out" }
                                           << 2 << "cannot load the font: The font file \"nowhere/arial.ttf\"";
        // "in" exists and holds a picture, yet the missing second INPUT refuses the run as a
        // whole.
        QTest::newRow("a missing INPUT beside a folder") << QStringList { "--text", "A", "--assets", kAssets, "in",
            "gone.jpg", "-o", "out" } << 2 << "quillora-batch: the INPUT 'gone.jpg' does not exist\n";
        QTest::newRow("an unquoted text's words taken as INPUTs")
            << QStringList { "--text", "\u00a9", "Ana", "Lima", "--assets", kAssets, "in", "-o", "out" } << 2
            << "the INPUTs 'Ana' and 'Lima' do not exist; 'Ana' and 'Lima' look like words of the text: quote the "
               "whole text, as in --text '\u00a9 Ana Lima'";
    }
    // A logo is checked like the font, before any picture is read: exit 2, the file named.
    void bad_logos_stop_the_run_data()
    {
        // The column stands for what lies at mark.logo. An empty array means that no file is made,
        // and the word "folder" means that a folder of that name is made; other values are written
        // as the file's content.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << QByteArray() << "the file does not exist";
        QTest::newRow("svg that does not parse")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect")
            << "no SVG drawing that can be drawn";
        QTest::newRow("not a picture") << QByteArray("just some words\n") << "not a picture format we know";
        QTest::newRow("a folder") << QByteArray("folder") << "it is a folder, not a file";
        // The length is explicit because the data has zero bytes in it. The chunk announces 13
        // bytes, and the file ends after two of them.
        QTest::newRow("truncated png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0", 18)
                                       << "damaged or incomplete";
    }
    void bad_logos_stop_the_run()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        save(photo(100, 80), dir.filePath("in/a.jpg"), "jpg");
        if (bytes == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("mark.logo"));
        } else if (!bytes.isEmpty()) {
            QFile file(dir.filePath("mark.logo"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // The paths are relative to the temporary directory, so the message can be compared with
        // the short name mark.logo as it was typed.
        const Run run
            = run_tool({ "--text", "A", "--assets", kAssets, "--logo", "mark.logo", "in", "-o", "out" }, dir.path());
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.startsWith("quillora-batch: cannot use the logo mark.logo: "), qPrintable(run.err));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        // The input folder holds a good picture, so an output folder here would mean that work had
        // begun before the logo was checked.
        QVERIFY(!QFileInfo::exists(dir.filePath("out")));
    }

    void command_line_errors_process_nothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // A valid picture is put in place for each row, so that a run which wrongly went on would
        // have something to write and would create "out".
        save(photo(100, 80), dir.filePath("in/a.jpg"), "jpg");
        const Run run = run_tool(arguments, dir.path());
        QCOMPARE(run.status, status);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(dir.filePath("out")));
    }

    // On a terminal the progress line is rewritten in place; elsewhere (every other test here)
    // standard error holds failures and the summary only.
    void progress_line_on_a_terminal()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 3; ++i)
            save(photo(200, 150), dir.filePath(QString("in/%1.jpg").arg(i)), "jpg");
        write_bytes(dir.filePath("in/notes.jpg"), "not a picture"); // named as a picture: it fails

        // Only standard error is on the terminal. One job makes the pictures finish one after
        // another, so the counter passes through its steps in order.
        const TerminalRun run = run_on_a_terminal(
            { "--text", "S", "--assets", kAssets, "-j", "1", dir.filePath("in"), "-o", dir.filePath("out") }, { 2 });
        QCOMPARE(run.status, 1);
        const QByteArray& seen = run.seen;

        // The carriage return takes the cursor back to the start of the line, which is how the
        // line is rewritten. The total is 4: three pictures and the file that fails, which is
        // counted as done too.
        QVERIFY2(seen.contains("\r0/4"), seen.constData());
        QVERIFY2(seen.contains("pictures/s"), seen.constData());
        QVERIFY2(seen.contains("\r4/4"), seen.constData());
        // The failure still gets a line of its own, and the summary ends it all.
        QVERIFY2(seen.contains("\rquillora-batch: " + dir.filePath("in/notes.jpg").toUtf8() + ": "), seen.constData());
        QVERIFY2(seen.endsWith("3 written, 1 failed\r\n"), seen.constData()); // the terminal turns \n into \r\n
    }

    // A picture is never poured onto a terminal: refused before anything is read or written.
    void picture_to_standard_output_on_a_terminal_is_refused()
    {
        QTemporaryDir dir;
        save(photo(64, 48), dir.filePath("a.jpg"), "jpg");
        // Standard output has to be the terminal for the refusal, and standard error is joined to
        // it so that the message can be read from the same place.
        const TerminalRun run
            = run_on_a_terminal({ "--text", "S", "--assets", kAssets, dir.filePath("a.jpg"), "-o", "-" }, { 1, 2 });
        QCOMPARE(run.status, 2);
        QVERIFY2(run.seen.startsWith("quillora-batch: --output - would write the picture to the terminal"),
            run.seen.constData());
        // A single newline means one line in all. Had any of the picture or a summary followed,
        // the count or the start checked above would differ.
        QCOMPARE(run.seen.count('\n'), 1); // the refusal only: no byte of a picture
        QCOMPARE(files_below(dir.path()), QStringList { "a.jpg" });
    }

    void help_and_version_go_to_standard_output()
    {
        const Run help = run_tool({ "--help" });
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.startsWith("Usage: quillora-batch [OPTIONS] INPUT... --output DIR\n"));
        // Help that was asked for is a result and not an error, so it belongs on standard output
        // with status 0 and leaves standard error empty.
        QCOMPARE(help.err, QString());
        const Run version = run_tool({ "--version" });
        QCOMPARE(version.status, 0);
        // The version macro is a string literal that the compiler joins with its neighbours, so
        // the expected line follows the build's own version number.
        QCOMPARE(version.out, QString("quillora-batch " QUILLORA_VERSION "\n"));
    }
};

// Starts the tests with a QCoreApplication only, so the test program needs no display either. The
// moc file is included below because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestBatchTool)
#include "test_batch_tool.moc"
