// The bytes the batch tool writes for a table of option sets, pinned: a change in how the tool
// is built inside must not change one byte of what it writes. A row's digest changes only when
// an output is meant to change; the failure lists each file's own digest to show which did.

#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/files_below.h"
#include "support/jpeg_fixture.h"
#include "export/metadata_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace quillora::testing;

namespace {

// The build supplies QUILLORA_ASSETS, which has to be a string literal for QStringLiteral to
// accept it. Both tests hand this one directory to the tool with --assets.
const QString kAssets = QStringLiteral(QUILLORA_ASSETS);

// Fills red, green and blue from fixture_sample, so the pixels depend on position and channel
// alone and come out the same on each run. With alpha, the left quarter and top fifth are fully
// transparent and the rest opaque: at 500x400 that is x < 125 or y < 80. Colour is written under
// the transparent pixels too, as RGBA8888 is not premultiplied.
QImage textured(int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        // Each row start is asked for because QImage pads rows to four bytes: a 301-pixel RGB888
        // row holds 903 bytes but takes 904.
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                row[x * channels + c] = fixture_sample(x, y, c);
            if (alpha)
                row[x * 4 + 3] = static_cast<uchar>(x < width / 4 || y < height / 5 ? 0 : 255);
        }
    }
    return image;
}

void write_image(const QImage& image, const QString& path, const char* format)
{
    QImageWriter writer(path, format);
    // qFatal ends the whole program, whereas a QVERIFY in a helper would merely return from the
    // helper and let the tests go on without the fixture.
    if (!writer.write(image))
        qFatal("cannot write fixture %s", qPrintable(path));
}

// The inputs: an upright camera-less JPEG (the banded road), a sideways camera JPEG with EXIF,
// XMP and a profile, a PNG with transparent parts, and a TIFF; beside them two logos.
void make_inputs(const QString& dir)
{
    // The tool is later given in/ as its input, so the logos are written one level up, where they
    // don't become inputs themselves.
    QDir().mkpath(dir + "/in");
    JpegFixture shot;
    shot.width = 960;
    shot.height = 640;
    write_bytes(dir + "/in/shot.jpg", make_jpeg(shot));
    write_bytes(dir + "/in/camera.jpg", camera_jpeg(QSize(480, 360)));
    write_image(textured(500, 400, true), dir + "/in/cutout.png", "png");
    write_image(textured(300, 420, false), dir + "/in/scan.tif", "tiff");

    QImage logo(64, 40, QImage::Format_RGBA8888);
    // A new QImage holds uninitialised memory; without this fill the pixels around the ellipse,
    // and the digests built on them, could vary between runs.
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setBrush(QColor(200, 30, 40, 220));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 4, 56, 32);
    // Painting has to be finished before write_image reads the pixels.
    painter.end();
    write_image(logo, dir + "/logo.png", "png");
    write_bytes(dir + "/logo.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20' viewBox='0 0 40 20'>"
        "<rect x='1' y='1' width='38' height='18' rx='4' fill='#3060c0' fill-opacity='0.8'/>"
        "<circle cx='20' cy='10' r='6' fill='white'/></svg>");
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// One digest over every file below `dir`, by relative name; `listing` gets each file's own.
QByteArray tree_digest(const QString& dir, QString* listing)
{
    // Each file adds a line of name, space, digest and newline, so a renamed, added or missing
    // file changes the result as surely as changed bytes do. The order of files_below counts as
    // well and must be stable. The final value is cut to 16 hex digits, the first 64 bits of the
    // SHA-256.
    QByteArray all;
    for (const QString& name : files_below(dir)) {
        const QByteArray line = name.toUtf8() + ' ' + sha256(read_bytes(dir + '/' + name)) + '\n';
        all += line;
        *listing += QString::fromUtf8(line);
    }
    return sha256(all).left(16);
}

} // namespace

// Qt Test runs initTestCase once to write the inputs, then calls each test once per row of its
// _data partner. The rows share the input directory, which must stay unchanged between them, while
// directory runs each write to a fresh output directory. QTemporaryDir removes everything when the
// object is destroyed.
class TestOutputDigests : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    // Raised before use, so the first run writes to out-1. Sharing a directory would let one row's
    // files into the next row's digest.
    int runs_ = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(work_.isValid());
        make_inputs(work_.path());
    }

    // Column names and types must match the QFETCH calls in the test. LOGO_PNG and LOGO_SVG are
    // placeholders that the test replaces with real paths.
    void same_bytes_for_the_same_options_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("plain tiled") << QStringList { "-t", "SAMPLE" } << QByteArray("8f02d343861fc861");
        QTest::newRow("single in the window's place") << QStringList { "-t", "© Ana Lima", "--layout", "single",
            "--font", "times", "--size", "60", "--rotation", "0", "--transparency", "200" }
                                                      << QByteArray("d83bc1f76e020082");
        QTest::newRow("styled corner") << QStringList { "-t", "Studio North", "--layout", "single", "--color", "navy",
            "--outline", "2,white", "--shadow", "3,3,4", "--position", "bottom-right", "--margin", "2%", "--size",
            "5%" } << QByteArray("313e9b35cf87728c");
        QTest::newRow("covering pattern, auto colour") << QStringList { "-t", "PROOF", "--cover", "--spacing",
            "1.5,0.8", "--rotation", "30", "--color", "auto", "--opacity", "40%" }
                                                       << QByteArray("56031d169b0ff177");
        QTest::newRow("raster logo beside the text") << QStringList { "-t", "Studio", "--logo", "LOGO_PNG",
            "--logo-size", "10%", "--layout", "single", "--position", "top-left", "--margin", "12" }
                                                     << QByteArray("93240c9e1318bb9b");
        QTest::newRow("vector logo alone, tiled")
            << QStringList { "--logo", "LOGO_SVG", "--logo-size", "48" } << QByteArray("e4627d693236f116");
        QTest::newRow("fields") << QStringList { "-t", "{stem} {width}x{height} {camera} {date}", "--missing", "n/a",
            "--layout", "single", "--position", "bottom", "--fit", "clip" }
                                << QByteArray("82619e91d1d85e48");
        QTest::newRow("each input's own format, recipe") << QStringList { "-t", "KEEP", "--format", "same", "--recipe",
            "--quality", "60" } << QByteArray("347a7ae91419c390");
        QTest::newRow("PNG, all metadata")
            << QStringList { "-t", "PNG", "--format", "png", "--metadata", "all" } << QByteArray("aa6f65eb6305cae6");
        QTest::newRow("WebP, no metadata") << QStringList { "-t", "WEB", "--format", "webp", "--metadata", "none",
            "--quality", "80" } << QByteArray("d77201db546ab9b9");
        QTest::newRow("AVIF") << QStringList { "-t", "AVIF", "--format", "avif", "--quality", "50" }
                              << QByteArray("88d6da969f3e9a42");
        // File names are part of the tree digest, so this row pins the naming pattern along with
        // the bytes.
        QTest::newRow("TIFF, named") << QStringList { "-t", "TIF", "--format", "tiff", "--name", "{n}-{stem}-{ext}" }
                                     << QByteArray("a3215024c537c485");
        QTest::newRow("web copy: long edge, full chroma") << QStringList { "-t", "WEB COPY", "--resize", "400",
            "--subsampling", "444", "--size", "3%" } << QByteArray("9fc6f38bba23f19a");
        QTest::newRow("transparency flattened onto a background")
            << QStringList { "-t", "CUT", "--background", "#203040" } << QByteArray("c122c01d88bed0c6");
        QTest::newRow("enlarged into a box")
            << QStringList { "-t", "BIG", "--resize", "1200x1000!", "--update" } << QByteArray("61dd6a1d39e264b0");
    }

    void same_bytes_for_the_same_options()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, digest);
        const QString out = work_.path() + "/out-" + QString::number(++runs_);
        // Works on the row's fetched copy and replaces the placeholder anywhere inside an option,
        // so no other option text may contain it.
        options.replaceInStrings("LOGO_PNG", work_.path() + "/logo.png");
        options.replaceInStrings("LOGO_SVG", work_.path() + "/logo.svg");
        // "plain tiled" becomes: --assets, the directory, -j 3 -t SAMPLE -o, then out-1 and in
        // under the temporary directory.
        const BatchRun run = run_batch_tool(
            QStringList { "--assets", kAssets, "-j", "3" } + options + QStringList { "-o", out, work_.path() + "/in" });
        // Checked before the digest, so a failed run reports the tool's own error text instead of
        // a mismatch.
        QVERIFY2(run.status == 0, run.err.constData());
        QString listing;
        const QByteArray actual = tree_digest(out, &listing);
        QVERIFY2(actual == digest, qPrintable("digest " + QString::fromLatin1(actual) + " of\n" + listing));
    }

    // Standard input to standard output is a road of its own.
    void same_bytes_through_standard_streams_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("JPEG through, tiled") << QStringList { "-t", "PIPE" } << QByteArray("784b0ae02f44e7a4");
        QTest::newRow("PNG out, single styled") << QStringList { "-t", "PIPE", "--format", "png", "--layout", "single",
            "--shadow", "2,2,1" } << QByteArray("55540aa1855736bb");
    }

    // The bytes of shot.jpg are passed to the run, and "-" stands for both output and input. The
    // digest covers the returned bytes directly, with no file name mixed in, so it can't be
    // compared with a tree digest even for identical images.
    void same_bytes_through_standard_streams()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, digest);
        const BatchRun run
            = run_batch_tool(QStringList { "--assets", kAssets } + options + QStringList { "-o", "-", "-" },
                read_bytes(work_.path() + "/in/shot.jpg"));
        QVERIFY2(run.status == 0, run.err.constData());
        const QByteArray actual = sha256(run.out).left(16);
        QVERIFY2(actual == digest, actual.constData());
    }
};

// Creates a QCoreApplication, which is enough for drawing plain shapes on a QImage; painting text
// in a fixture would need a QGuiApplication. The .moc include below is required because a Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestOutputDigests)
#include "test_output_digests.moc"
