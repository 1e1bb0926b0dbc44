// The batch tool on a real shoot and under job runners: camera folders, output names, reruns,
// lists and streams, shares of a job and reports for machines.

#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/files_below.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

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
    write_bytes(card + "/IMG_0001.CR2", encoded(gradient(40, 30), "tiff"));
    write_bytes(card + "/IMG_0001.JPG", encoded(gradient(160, 120), "jpeg"));
    write_bytes(card + "/IMG_0001.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n");
    write_bytes(card + "/notes.txt", "Shoot on Saturday, 9 o'clock.\n");
    write_bytes(card + "/photo.bmp", encoded(gradient(120, 90), "bmp"));
    write_bytes(card + "/photo.tif", encoded(gradient(120, 90), "tiff"));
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
        for (const char* name : { "IMG_0001.CR2", "IMG_0001.xmp", "notes.txt" })
            QVERIFY2(verbose.err.contains("quillora-batch: " + card.toUtf8() + "/" + name
                         + ": skipped (not a picture format this tool reads)\n"),
                verbose.err.constData());

        // Named on the command line, a note is a failure all the same.
        const BatchRun named = run_batch_tool(tool("SAMPLE", { card + "/notes.txt", "-o", dir.filePath("named") }));
        QCOMPARE(named.status, 1);
        QVERIFY2(named.err.endsWith("0 written, 1 failed\n"), named.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestBatchShoot)
#include "test_batch_shoot.moc"
