// The batch tool on a real shoot and under job runners: camera folders, output names, reruns,
// lists and streams, shares of a job and reports for machines.

#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/files_below.h"

#include <QBuffer>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>

using namespace quillora::testing;

namespace {

const QString kAssets = QStringLiteral(QUILLORA_ASSETS);

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uchar>(x * 255 / width);
            row[3 * x + 1] = static_cast<uchar>(y * 255 / height);
            row[3 * x + 2] = static_cast<uchar>((x + y) % 256);
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        qFatal("cannot encode a %s fixture", format);
    return bytes;
}

// The tool with the fonts of this tree and the given text.
QStringList tool(const QString& text, QStringList arguments)
{
    return QStringList { "--text", text, "--assets", kAssets } + arguments;
}

// A card as a camera and a scanner fill it: a RAW file (a TIFF stand-in) with its JPEG and
// sidecar, a note, and one scan saved both as BMP and TIFF.
void fill_camera_card(const QString& card)
{
    write_bytes(card + "/IMG_0001.CR2", encoded(gradient(200, 150), "tiff"));
    write_bytes(card + "/IMG_0001.JPG", encoded(gradient(160, 120), "jpeg"));
    write_bytes(card + "/IMG_0001.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n");
    write_bytes(card + "/notes.txt", "Shoot on Saturday, 9 o'clock.\n");
    write_bytes(card + "/photo.bmp", encoded(gradient(120, 90), "bmp"));
    write_bytes(card + "/photo.tif", encoded(gradient(120, 90), "tiff"));
}

QByteArray le16(int value) { return QByteArray(1, char(value & 0xff)) + char((value >> 8) & 0xff); }
QByteArray le32(std::uint32_t value) { return le16(int(value & 0xffff)) + le16(int(value >> 16)); }

// A JPEG whose EXIF holds a Canon maker note of junk entries, which exiv2 complains about
// entry by entry, when reading and again when writing.
QByteArray broken_maker_note_jpeg()
{
    const auto entry = [](int tag, int type, std::uint32_t count, std::uint32_t value) {
        return le16(tag) + le16(type) + le32(count) + le32(value);
    };
    const QByteArray make("Canon\0", 6);
    const QByteArray note = le16(5) + QByteArray(60, '\xff');
    QByteArray tiff = QByteArray("II*\0", 4) + le32(8);
    tiff += le16(2) + entry(0x010f, 2, 6, 38) + entry(0x8769, 4, 1, 44) + le32(0) + make; // IFD0: Make, Exif
    tiff += le16(1) + entry(0x927c, 7, std::uint32_t(note.size()), 62) + le32(0) + note; // Exif: MakerNote
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(app1.size()) + 2;
    const QByteArray segment = QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + app1;
    const QByteArray jpeg = encoded(gradient(64, 48), "jpeg");
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The report's lines as objects; the summary is the last.
QList<QJsonObject> report_lines(const QByteArray& text)
{
    QList<QJsonObject> objects;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    return objects;
}

void set_age(const QString& path, int seconds_ago)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)
        || !file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds_ago), QFileDevice::FileModificationTime))
        qFatal("cannot set the time of %s", qPrintable(path));
}

} // namespace

class TestBatchShoot : public QObject {
    Q_OBJECT

private slots:
    void a_camera_card()
    {
        QTemporaryDir dir;
        const QString card = dir.filePath("card");
        fill_camera_card(card);
        const QString out = dir.filePath("out");

        // The scan's two files would meet in photo.jpg: refused whole, with a way out named.
        const BatchRun clash = run_batch_tool(tool("SAMPLE", { card, "-o", out }));
        QCOMPARE(clash.status, 2);
        QVERIFY2(clash.err.contains("photo.bmp and " + card.toUtf8() + "/photo.tif would both be written to "
                     + out.toUtf8() + "/photo.jpg"),
            clash.err.constData());
        QVERIFY2(
            clash.err.contains("--name '{stem}-{ext}' gives each of them a name of its own\n"), clash.err.constData());
        QVERIFY(!clash.err.contains("IMG_0001")); // the RAW file is no picture of this run: no clash with its JPEG
        QVERIFY(!QFileInfo::exists(out));

        const BatchRun run = run_batch_tool(tool("SAMPLE", { card, "--name", "{stem}-{ext}", "-o", out }));
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QByteArray("3 written, 0 failed, 3 skipped\n"));
        QCOMPARE(files_below(out), (QStringList { "IMG_0001-jpg.jpg", "photo-bmp.jpg", "photo-tif.jpg" }));
        QCOMPARE(QImage(out + "/photo-bmp.jpg").size(), QSize(120, 90));

        // --verbose names what was skipped and why.
        const BatchRun verbose
            = run_batch_tool(tool("SAMPLE", { "-v", card, "--name", "{stem}-{ext}", "--overwrite", "-o", out }));
        QCOMPARE(verbose.status, 0);
        for (const char* name : { "IMG_0001.xmp", "notes.txt" })
            QVERIFY2(verbose.err.contains("quillora-batch: " + card.toUtf8() + "/" + name
                         + ": skipped (not a picture format this tool reads)\n"),
                verbose.err.constData());
        // The RAW of a RAW+JPEG shot: the camera's JPEG stands for the shot.
        QVERIFY2(verbose.err.contains("quillora-batch: " + card.toUtf8()
                     + "/IMG_0001.CR2: skipped (the RAW of IMG_0001.JPG, which is taken; --pairs raw or both takes "
                       "the RAW)\n"),
            verbose.err.constData());

        // Named on the command line, a note is a failure all the same.
        const BatchRun named = run_batch_tool(tool("SAMPLE", { card + "/notes.txt", "-o", dir.filePath("named") }));
        QCOMPARE(named.status, 1);
        QVERIFY2(named.err.endsWith("0 written, 1 failed\n"), named.err.constData());
    }

    // --pairs raw takes the RAW half of a shot instead; --pairs both takes both, and needs {ext}.
    void raw_and_jpeg_pairs()
    {
        QTemporaryDir dir;
        const QString card = dir.filePath("card");
        fill_camera_card(card);
        const BatchRun raw = run_batch_tool(tool(
            "SAMPLE", { card + "/IMG_0001.CR2", card + "/IMG_0001.JPG", "--pairs", "raw", "-o", dir.filePath("raw") }));
        QCOMPARE(raw.status, 0);
        QCOMPARE(files_below(dir.filePath("raw")), QStringList { "IMG_0001.jpg" });
        QCOMPARE(QImage(dir.filePath("raw/IMG_0001.jpg")).size(), QSize(200, 150)); // the RAW's own pixels

        // The same output name from the other half of the shot: --update makes it again.
        const QString kept = dir.filePath("kept");
        const QStringList shot { card + "/IMG_0001.CR2", card + "/IMG_0001.JPG" };
        QCOMPARE(run_batch_tool(tool("SAMPLE", shot + QStringList { "--pairs", "raw", "-u", "-o", kept })).status, 0);
        QCOMPARE(QImage(kept + "/IMG_0001.jpg").size(), QSize(200, 150));
        const BatchRun jpeg_half = run_batch_tool(tool("SAMPLE", shot + QStringList { "-u", "-o", kept }));
        QCOMPARE(jpeg_half.err, QByteArray("1 written, 0 failed, 1 skipped\n"));
        QCOMPARE(QImage(kept + "/IMG_0001.jpg").size(), QSize(160, 120));

        const BatchRun refused
            = run_batch_tool(tool("SAMPLE", { card, "--pairs", "both", "-o", dir.filePath("both") }));
        QCOMPARE(refused.status, 2);
        QVERIFY2(refused.err.contains("--pairs both writes the RAW and the JPEG of a shot: --name needs {ext}"),
            refused.err.constData());
        QVERIFY(!QFileInfo::exists(dir.filePath("both")));

        const BatchRun both = run_batch_tool(
            tool("SAMPLE", { card, "--pairs", "both", "--name", "{stem}-{ext}", "-o", dir.filePath("both") }));
        QCOMPARE(both.status, 0);
        QCOMPARE(files_below(dir.filePath("both")),
            (QStringList { "IMG_0001-cr2.jpg", "IMG_0001-jpg.jpg", "photo-bmp.jpg", "photo-tif.jpg" }));
    }

    // After an interruption the rerun finishes the job; --update makes again exactly what is
    // stale: an input newer than its output, or options other than those in its recipe.
    void reruns()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        for (const char* name : { "a", "b", "c" })
            write_bytes(in + "/" + name + ".jpg", encoded(gradient(96, 64), "jpeg"));
        const QString out = dir.filePath("out");

        // A plain run writes what it always wrote: no recipe.
        QCOMPARE(run_batch_tool(tool("ONE", { in, "-o", out })).status, 0);
        QVERIFY(!read_bytes(out + "/a.jpg").contains("quillora:Recipe"));
        QFile::remove(out + "/c.jpg"); // as if the run had been stopped before c

        const BatchRun resumed = run_batch_tool(tool("ONE", { "--skip-existing", "-v", in, "-o", out }));
        QCOMPARE(resumed.status, 0);
        QVERIFY2(resumed.err.contains(in.toUtf8() + "/a.jpg: skipped (exists)\n"), resumed.err.constData());
        QVERIFY2(resumed.err.endsWith("1 written, 0 failed, 2 skipped\n"), resumed.err.constData());
        QVERIFY(read_bytes(out + "/c.jpg").contains("quillora:Recipe"));

        // a and b carry no recipe: not known to match, made again; then all are up to date.
        QCOMPARE(
            run_batch_tool(tool("ONE", { "-u", in, "-o", out })).err, QByteArray("2 written, 0 failed, 1 skipped\n"));
        QCOMPARE(
            run_batch_tool(tool("ONE", { "-u", in, "-o", out })).err, QByteArray("0 written, 0 failed, 3 skipped\n"));

        // An input newer than its output: only that one.
        for (const char* name : { "a.jpg", "b.jpg", "c.jpg" }) {
            set_age(in + "/" + name, 120);
            set_age(out + "/" + name, 60);
        }
        set_age(in + "/b.jpg", 0);
        const BatchRun newer = run_batch_tool(tool("ONE", { "-u", "-v", in, "-o", out }));
        QVERIFY2(newer.err.endsWith("1 written, 0 failed, 2 skipped\n"), newer.err.constData());
        QVERIFY2(newer.err.contains(in.toUtf8() + "/a.jpg: skipped (up to date)\n"), newer.err.constData());
        QVERIFY2(newer.err.contains(in.toUtf8() + "/c.jpg: skipped (up to date)\n"), newer.err.constData());

        // Another text: every output is stale, and is replaced.
        const QByteArray a_before = read_bytes(out + "/a.jpg");
        QCOMPARE(run_batch_tool(tool("TWO", { "-u", in, "-o", out })).err, QByteArray("3 written, 0 failed\n"));
        QVERIFY(read_bytes(out + "/a.jpg") != a_before);
        QCOMPARE(files_below(out), (QStringList { "a.jpg", "b.jpg", "c.jpg" }));
    }

    // Every format written carries its recipe, so a rerun with the same options makes nothing.
    void update_knows_every_format_data()
    {
        QTest::addColumn<QString>("format");
        for (const char* format : { "jpg", "png", "tif", "webp", "avif" })
            QTest::newRow(format) << QString::fromLatin1(format);
    }

    void update_knows_every_format()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        write_bytes(in + "/a.png", encoded(gradient(96, 64), "png"));
        const QString out = dir.filePath("out");
        const QStringList options { "-u", "--format", format, in, "-o", out };
        QCOMPARE(run_batch_tool(tool("ONE", options)).err, QByteArray("1 written, 0 failed\n"));
        QCOMPARE(run_batch_tool(tool("ONE", options)).err, QByteArray("0 written, 0 failed, 1 skipped\n"));
        const BatchRun other = run_batch_tool(tool("TWO", options));
        QCOMPARE(other.err, QByteArray("1 written, 0 failed\n"));
    }

    // What stands at an output's place under --update is not trusted to be ours: a pipe there is
    // never read (the rerun waited on it for good), only made again.
    void update_reads_no_pipe_for_its_recipe()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        write_bytes(in + "/a.jpg", encoded(gradient(96, 64), "jpeg"));
        const QString out = dir.filePath("out");
        QVERIFY(QDir().mkpath(out));
        QCOMPARE(::mkfifo(QFile::encodeName(out + "/a.jpg").constData(), 0600), 0);
        set_age(in + "/a.jpg", 120); // the pipe is newer than the input
        const BatchRun run = run_batch_tool(tool("ONE", { "-u", in, "-o", out }));
        QCOMPARE(run.err, QByteArray("1 written, 0 failed\n"));
        QVERIFY(QFileInfo(out + "/a.jpg").isFile());
        QVERIFY(!QImage(out + "/a.jpg").isNull());
    }

    void lists_and_streams()
    {
        QTemporaryDir dir;
        write_bytes(dir.filePath("shoot/day1/a.jpg"), encoded(gradient(96, 64), "jpeg"));
        write_bytes(dir.filePath("shoot/day2/a.jpg"), encoded(gradient(64, 48), "png"));
        write_bytes(dir.filePath("shoot/day2/notes.txt"), "a note");

        // A NUL-separated list as find -print0 writes it; relative paths keep their folders.
        const QByteArray list("shoot/day1/a.jpg\0shoot/day2/a.jpg\0", 34);
        const BatchRun listed
            = run_batch_tool(tool("L", { "--files-from", "-", "--null", "-o", "out" }), list, dir.path());
        QCOMPARE(listed.status, 0);
        QCOMPARE(files_below(dir.filePath("out")), (QStringList { "shoot/day1/a.jpg", "shoot/day2/a.jpg" }));

        // One line a path from a file; a listed path that is missing is a failure, named.
        // A listed note is skipped as in a folder.
        write_bytes(dir.filePath("list.txt"), "shoot/day1/a.jpg\nshoot/gone.jpg\nshoot/day2/notes.txt\n");
        const BatchRun from_file
            = run_batch_tool(tool("L", { "--files-from", "list.txt", "-o", "out2" }), {}, dir.path());
        QCOMPARE(from_file.status, 1);
        QVERIFY2(from_file.err.contains("shoot/gone.jpg: "), from_file.err.constData());
        QVERIFY2(from_file.err.endsWith("1 written, 1 failed, 1 skipped\n"), from_file.err.constData());

        // A picture through a pipe, in and out.
        const QByteArray picture = read_bytes(dir.filePath("shoot/day1/a.jpg"));
        const BatchRun piped = run_batch_tool(tool("P", { "-", "-o", "-" }), picture);
        QCOMPARE(piped.status, 0);
        QCOMPARE(QImage::fromData(piped.out).size(), QSize(96, 64));
        QVERIFY(piped.out != picture);
        const BatchRun to_folder = run_batch_tool(tool("P", { "-", "-o", dir.filePath("piped") }), picture);
        QCOMPARE(to_folder.status, 0);
        QCOMPARE(files_below(dir.filePath("piped")), QStringList { "stdin.jpg" });

        // One output on standard output, never two; not a picture on standard input fails.
        const BatchRun two = run_batch_tool(tool("P", { dir.filePath("shoot/day2"), "-o", "-" }));
        QCOMPARE(two.status, 0); // the folder holds one picture and a note
        const BatchRun many = run_batch_tool(tool("P", { "-r", dir.filePath("shoot"), "-o", "-" }));
        QCOMPARE(many.status, 2);
        QVERIFY2(many.err.contains("--output - writes one picture to standard output, and the inputs hold 2"),
            many.err.constData());
        QVERIFY(many.out.isEmpty());
        QCOMPARE(run_batch_tool(tool("P", { "-", "-o", "-" }), "not a picture").status, 1);
    }

    // The plan without a file written, and the report a machine reads, names as bytes.
    void dry_runs_and_reports()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        write_bytes(in + "/good.jpg", encoded(gradient(96, 64), "jpeg"));
        {
            const QByteArray latin1 = encoded(gradient(30, 20), "png");
            std::ofstream(in.toStdString() + "/caf\xe9.jpg", std::ios::binary).write(latin1.constData(), latin1.size());
        }
        write_bytes(in + "/cut.jpg", encoded(gradient(96, 64), "jpeg").left(100));
        write_bytes(in + "/IMG_1.xmp", "<x/>");
        const QString out = dir.filePath("out");

        const BatchRun plan = run_batch_tool(tool("R", { "-n", in, "-o", out }));
        QCOMPARE(plan.status, 0);
        QVERIFY2(plan.out.contains(in.toUtf8() + "/good.jpg -> " + out.toUtf8() + "/good.jpg\n"), plan.out.constData());
        QVERIFY2(plan.out.contains(in.toUtf8() + "/caf\\xe9.jpg -> "), plan.out.constData());
        QVERIFY2(plan.out.contains(in.toUtf8() + "/IMG_1.xmp: skipped (not a picture format this tool reads)\n"),
            plan.out.constData());
        QVERIFY(!QFileInfo::exists(out));

        const BatchRun run = run_batch_tool(tool("R", { "--report", "-", "-q", in, "-o", out }));
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.startsWith("quillora-batch: " + in.toUtf8() + "/cut.jpg: "), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1); // quiet: the failure only
        const QList<QJsonObject> lines = report_lines(run.out);
        QCOMPARE(lines.size(), 5);
        QMap<QString, QJsonObject> by_name;
        for (const QJsonObject& line : lines.mid(0, 4))
            by_name[QFileInfo(line["input"].toString()).fileName()] = line;
        const QJsonObject good = by_name["good.jpg"];
        QCOMPARE(good["status"].toString(), "written");
        QCOMPARE(good["output"].toString(), out + "/good.jpg");
        QCOMPARE(good["width"].toInt(), 96);
        QCOMPARE(good["height"].toInt(), 64);
        QCOMPARE(good["bytes"].toInteger(), QFileInfo(out + "/good.jpg").size());
        QVERIFY(good["ms"].toDouble() > 0);
        QCOMPARE(by_name["cut.jpg"]["status"].toString(), "failed");
        QVERIFY(!by_name["cut.jpg"]["reason"].toString().isEmpty());
        QVERIFY(by_name["cut.jpg"]["width"].isNull());
        QCOMPARE(by_name["IMG_1.xmp"]["status"].toString(), "skipped");
        // The Latin-1 byte is the lone surrogate U+DCE9.
        QVERIFY2(run.out.contains("caf\\udce9.jpg\""), run.out.constData());
        const QJsonObject summary = lines.last();
        QVERIFY(summary["summary"].toBool());
        QCOMPARE(summary["written"].toInt(), 2);
        QCOMPARE(summary["failed"].toInt(), 1);
        QCOMPARE(summary["skipped"].toInt(), 1);
    }

    // exiv2's complaints about a broken maker note: counted, and said once, only when asked.
    void metadata_warnings_once_and_only_when_asked()
    {
        QTemporaryDir dir;
        write_bytes(dir.filePath("in/broken.jpg"), broken_maker_note_jpeg());
        write_bytes(dir.filePath("in/plain.jpg"), encoded(gradient(64, 48), "jpeg"));

        const BatchRun plain = run_batch_tool(tool("W", { dir.filePath("in"), "-o", dir.filePath("out") }));
        QCOMPARE(plain.status, 0);
        QCOMPARE(plain.err, QByteArray("2 written, 0 failed, 1 with metadata warnings\n"));

        const BatchRun verbose = run_batch_tool(tool("W", { "-v", dir.filePath("in"), "-o", dir.filePath("out2") }));
        QCOMPARE(verbose.status, 0);
        const QList<QByteArray> lines = verbose.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith("quillora-batch: " + dir.filePath("in/broken.jpg").toUtf8() + ": warning: "),
            lines[0].constData());
        QVERIFY2(lines[0].contains("Directory Canon"), lines[0].constData());
        // Each complaint once, however often exiv2 made it.
        const QList<QByteArray> parts = lines[0].split(';');
        QCOMPARE(QSet<QByteArray>(parts.begin(), parts.end()).size(), parts.size());
        // What the count means, once, before it.
        QCOMPARE(lines[1],
            QByteArray("quillora-batch: metadata warnings: 1 picture was written with the mark, but some of its "
                       "metadata (EXIF, XMP or a colour profile) could not be read or written and was left out of the "
                       "output; its warning above names what was left out"));
        QCOMPARE(lines[2], QByteArray("2 written, 0 failed, 1 with metadata warnings"));

        // Two warned pictures: still said once, of both; one picture from standard input says it too.
        write_bytes(dir.filePath("in/broken2.jpg"), broken_maker_note_jpeg());
        const BatchRun two = run_batch_tool(tool("W", { "-v", dir.filePath("in"), "-o", dir.filePath("out3") }));
        QCOMPARE(two.status, 0);
        QCOMPARE(two.err.count("metadata warnings: "), 1);
        QVERIFY2(two.err.contains("metadata warnings: 2 pictures were written with the mark"), two.err.constData());
        const BatchRun streamed = run_batch_tool(tool("W", { "-v", "-", "-o", "-" }), broken_maker_note_jpeg());
        QVERIFY2(streamed.err.contains("metadata warnings: 1 picture was written"), streamed.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestBatchShoot)
#include "test_batch_shoot.moc"
