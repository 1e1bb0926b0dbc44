// Encoding JPEG through libjpeg-turbo writes the bytes Qt's JPEG writer wrote for the same
// pixels; the parallel encode writes one valid baseline file with the same pixels, the same
// bytes on any number of cores.

#include "base/parallel.h"
#include "export/drop_alpha.h"
#include "export/jpeg_encode.h"
#include "support/jpeg_fixture.h"

#include <QBuffer>
#include <QColor>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>

#include <cmath>

using namespace quillora;
using namespace quillora::testing;

namespace {

// Alpha climbs by 13 per column and wraps: 0 at x = 0, 247 at x = 19, then 4 at x = 20. Only
// RGBA8888 keeps it; the other formats come out opaque, and ARGB32 premultiplied is made by the
// caller from the RGBA picture.
QImage pattern(int width, int height, QImage::Format format)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = c == 3 ? static_cast<uchar>((x * 13) & 255) : fixture_sample(x, y, c);
    }
    if (format == QImage::Format_RGBA8888)
        return picture;
    // Through RGB888, so the alpha channel is dropped, not blended, in every format.
    return rgb_without_alpha(picture).convertToFormat(format);
}

// A picture with alpha over an opaque background, in doubles: the plain reference.
QImage flattened(const QImage& picture, QColor background)
{
    // Blending needs straight colours, so premultiplied input is converted first. With colour 200,
    // alpha 51 and background 255 a channel becomes 200 * 0.2 + 255 * 0.8 = 244.
    const QImage straight = picture.convertToFormat(QImage::Format_RGBA8888);
    QImage out(picture.size(), QImage::Format_RGB888);
    const int back[3] = { background.red(), background.green(), background.blue() };
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const uchar* from = straight.constScanLine(y) + 4 * x;
            const double a = from[3] / 255.0;
            for (int c = 0; c < 3; ++c)
                out.scanLine(y)[3 * x + c] = static_cast<uchar>(std::lround(from[c] * a + back[c] * (1 - a)));
        }
    // A new QImage starts with a density of its own, and the density is written into the JPEG
    // header, so without these lines the bytes would differ.
    out.setDotsPerMeterX(picture.dotsPerMeterX());
    out.setDotsPerMeterY(picture.dotsPerMeterY());
    return out;
}

// What the encoder writes: Qt's writer over the picture's RGB888 copy, flattened where it has alpha.
QByteArray qt_writer_bytes(const QImage& picture, int quality, QColor background = Qt::white)
{
    const QImage rgb = picture.hasAlphaChannel() ? flattened(picture, background) : rgb_without_alpha(picture);
    // Wraps the pixels without copying them, so rgb has to live until the write is done. The
    // wrapper carries no text or colour space for the writer to add to the file, and the density
    // has to be set again.
    QImage pixels(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), rgb.format());
    pixels.setDotsPerMeterX(rgb.dotsPerMeterX());
    pixels.setDotsPerMeterY(rgb.dotsPerMeterY());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // Progressive scans or optimized Huffman tables would change the bytes even for equal pixels.
    writer.setProgressiveScanWrite(false);
    writer.setOptimizedWrite(false);
    if (!writer.write(pixels))
        qFatal("Qt's writer failed");
    return bytes;
}

QImage decode(const QByteArray& bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

// Returns the numbers 0 to 7 of the restart markers in file order. In scan data an 0xFF byte that
// belongs to the picture is followed by a zero byte, so it is not mistaken for a marker.
QList<int> restart_markers(const QByteArray& file)
{
    QList<int> markers;
    for (qsizetype i = 0; i + 1 < file.size(); ++i)
        if (uchar(file[i]) == 0xFF && uchar(file[i + 1]) >= 0xD0 && uchar(file[i + 1]) <= 0xD7)
            markers.append(uchar(file[i + 1]) - 0xD0);
    return markers;
}

} // namespace

class TestJpegEncode : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this after each test row, also when a check has ended it early, so a worker count
    // does not carry over into the next row.
    void cleanup() { set_worker_count(0); }
    void same_bytes_as_qt_writer_data();
    void same_bytes_as_qt_writer();
    void parallel_encode_is_one_valid_file_data();
    void parallel_encode_is_one_valid_file();
};

void TestJpegEncode::same_bytes_as_qt_writer_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QColor>("background");
    const QColor white = Qt::white;
    const QImage stamped = pattern(64, 48, QImage::Format_RGBA8888);
    QTest::newRow("RGBA8888 (a stamped picture) flattened onto white, q75") << stamped << 75 << white;
    QTest::newRow("RGBA8888 flattened onto navy") << stamped << 75 << QColor(0, 0, 128);
    // The encoder has to undo the premultiplying before it blends, or colours would be darkened
    // twice.
    QTest::newRow("ARGB32 premultiplied, flattened as straight")
        << stamped.convertToFormat(QImage::Format_ARGB32_Premultiplied) << 75 << white;
    QTest::newRow("RGB32 (a decoded photo), q75") << pattern(64, 48, QImage::Format_RGB32) << 75 << white;
    QTest::newRow("RGBX8888, odd size, q90") << pattern(37, 23, QImage::Format_RGBX8888) << 90 << white;
    QTest::newRow("RGB888, 1 x 1, q10") << pattern(1, 1, QImage::Format_RGB888) << 10 << white;
    QTest::newRow("grey, written as RGB, q75") << pattern(41, 19, QImage::Format_Grayscale8) << 75 << white;
    // Converting to a palette changes colours, but the reference is built from the same indexed
    // picture, so the comparison still holds.
    QTest::newRow("indexed, q100") << pattern(30, 30, QImage::Format_Indexed8) << 100 << white;
    QImage dense = pattern(20, 20, QImage::Format_RGB32);
    dense.setDotsPerMeterX(11811); // 300 dpi
    dense.setDotsPerMeterY(5000); // nearer whole centimetres
    QTest::newRow("density of its own") << dense << 75 << white;
}

void TestJpegEncode::same_bytes_as_qt_writer()
{
    QFETCH(QImage, picture);
    QFETCH(int, quality);
    QFETCH(QColor, background);
    JpegSettings settings { quality, picture.dotsPerMeterX(), picture.dotsPerMeterY() };
    settings.background = background.rgb();
    const auto encoded = encode_jpeg(picture, settings, false);
    QVERIFY(encoded.ok());
    // Equality of whole files covers the headers, density and tables as well as the pixels.
    QCOMPARE(*encoded, qt_writer_bytes(picture, quality, background));
}

void TestJpegEncode::parallel_encode_is_one_valid_file_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1200 x 1000, bands of whole MCU rows") << QSize(1200, 1000);
    // 1237 is 154 * 8 + 5 and 1011 is 126 * 8 + 3, so the last column and row of blocks are
    // incomplete and the encoder must fill them.
    QTest::newRow("1237 x 1011, partial MCUs at the right and bottom") << QSize(1237, 1011);
    QTest::newRow("4100 x 260, wide: few rows a band") << QSize(4100, 260);
}

void TestJpegEncode::parallel_encode_is_one_valid_file()
{
    QFETCH(QSize, size);
    const QImage picture = pattern(size.width(), size.height(), QImage::Format_RGBA8888);
    const JpegSettings settings;
    // One worker produces both references: the plain file for the pixels, and the parallel-mode
    // file that the loop at the end compares byte for byte.
    set_worker_count(1);
    const auto single = encode_jpeg(picture, settings, false);
    QVERIFY(single.ok());
    const auto parallel = encode_jpeg(picture, settings, true);
    QVERIFY(parallel.ok());
    QVERIFY(restart_markers(*single).isEmpty());

    // Restart markers in sequence, and libjpeg decodes it without a warning.
    const QList<int> markers = restart_markers(*parallel);
    // At least two markers means three or more separately coded stretches, so the order check
    // below has something to check.
    QVERIFY(markers.size() > 1);
    // The numbers run from 0 to 7 and start over, so ten markers read 0 to 7, 0, 1. Bands joined
    // in the wrong order or numbered separately would break the sequence.
    for (qsizetype i = 0; i < markers.size(); ++i)
        QCOMPARE(markers[i], int(i % 8));
    // Has to come before the decode, since it only catches warnings issued after it.
    QTest::failOnWarning(QRegularExpression(".*"));
    const QImage decoded = decode(*parallel);
    QCOMPARE(decoded.size(), size);
    // The two files differ in their bytes, as only one has restart markers, but must decode to
    // identical pixels.
    QCOMPARE(decoded, decode(*single));

    // How the picture is cut into bands must not depend on the number of workers, or the markers
    // would move and the bytes change.
    for (const int workers : { 2, 3, 8 }) {
        set_worker_count(workers);
        const auto again = encode_jpeg(picture, settings, true);
        QVERIFY(again.ok());
        QCOMPARE(*again, *parallel);
    }
}

QTEST_GUILESS_MAIN(TestJpegEncode)
#include "test_jpeg_encode.moc"
