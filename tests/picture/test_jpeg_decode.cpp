// Decoding JPEG through libjpeg-turbo gives exactly the pixels, format and density that Qt's
// JPEG reader gives, for every form of JPEG a camera or editor writes.

#include "picture/decode.h"
#include "support/jpeg_fixture.h"

#include <QBuffer>
#include <QImageReader>
#include <QTest>

using namespace quillora;
using namespace quillora::testing;

namespace {

// The reference result: Qt's own JPEG handler, picked by format name, so the content is not
// matched against other formats. A failed read gives a null image, which callers must check for
// themselves.
QImage read_with_qt(const QByteArray& bytes)
{
    // QBuffer takes a pointer to a non-const array, so the const parameter is copied first; the
    // copy is implicitly shared and must outlive the reader.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // QImageReader ignores EXIF orientation by default. Without this call the reference for
    // orientations 5 to 8 would stay 37 x 23 instead of turning to 23 x 37.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

class TestJpegDecode : public QObject {
    Q_OBJECT
private slots:
    void same_pixels_as_qt_reader_data();
    void same_pixels_as_qt_reader();
    void density_as_qt_reads_it();
};

void TestJpegDecode::same_pixels_as_qt_reader_data()
{
    QTest::addColumn<QByteArray>("file");
    // Each row names just the fields that differ from JpegFixture's defaults, so `{}` is the
    // default fixture and changing a default changes many rows at once.
    const auto row = [](const char* name, JpegFixture fixture) { QTest::newRow(name) << make_jpeg(fixture); };
    row("baseline 4:2:0", {});
    row("baseline 4:2:2", { .kind = JpegKind::Ycc422 });
    row("baseline 4:4:4", { .kind = JpegKind::Ycc444 });
    row("progressive 4:2:0", { .progressive = true });
    row("progressive 4:4:4", { .kind = JpegKind::Ycc444, .progressive = true });
    row("grey", { .kind = JpegKind::Grey });
    row("progressive grey", { .kind = JpegKind::Grey, .progressive = true });
    row("CMYK (Adobe)", { .kind = JpegKind::Cmyk });
    row("YCCK (Adobe)", { .kind = JpegKind::Ycck });
    // With 4:2:0 the colour planes are halved and rounded up: 37 x 23 pixels carry 19 x 12 colour
    // samples, and the last column and row of samples cover a single pixel line. Upsampling at
    // these edges is where decoders easily differ.
    row("odd size 4:2:0, 1 x 1", { .width = 1, .height = 1 });
    row("odd size 4:2:0, 37 x 23", { .width = 37, .height = 23 });
    row("odd size progressive, 101 x 17", { .width = 101, .height = 17, .progressive = true });
    row("restart markers every row", { .width = 90, .height = 70, .restart_rows = 1 });
    row("quality 30 (Qt still decodes accurately)", { .quality = 30 });
    // The sides are unequal so that a missed quarter turn shows up in the size as well as in the
    // pixels.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QByteArray name = "EXIF orientation " + QByteArray::number(orientation) + ", 37 x 23";
        QTest::newRow(name.constData()) << make_jpeg({ .width = 37, .height = 23, .orientation = orientation });
    }
    // This lambda is called on the spot and hands its bytes to the row, so the file comes from
    // Qt's writer instead of make_jpeg.
    QTest::newRow("QImageWriter's own output") << [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(53, 29, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(fixture_sample(x, y, 0), fixture_sample(x, y, 1), fixture_sample(x, y, 2)));
        picture.save(&buffer, "JPEG", 75);
        return bytes;
    }();
}

void TestJpegDecode::same_pixels_as_qt_reader()
{
    QFETCH(QByteArray, file);
    const QImage expected = read_with_qt(file);
    QVERIFY(!expected.isNull());
    const auto decoded = decode_picture_bytes(file);
    // QVERIFY2 can evaluate its message even when the check passes, so error() is asked for only
    // on a failed result.
    QVERIFY2(decoded.ok(), decoded.ok() ? "" : decoded.error().c_str());
    // Format and size are compared before the pixels so that a mismatch in either is reported by
    // its values.
    QCOMPARE(decoded->image.format(), expected.format());
    QCOMPARE(decoded->image.size(), expected.size());
    QCOMPARE(decoded->image, expected);
}

void TestJpegDecode::density_as_qt_reads_it()
{
    // As dots per inch these are about 72, 96 and 300; for example 2835 x 0.0254 = 72.0.
    for (const int dots_per_meter : { 2835, 3780, 11811 }) {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.setDotsPerMeterX(dots_per_meter);
        // The vertical density is twice the horizontal one, so swapped axes cannot pass.
        picture.setDotsPerMeterY(dots_per_meter * 2);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "JPEG"));
        const QImage expected = read_with_qt(bytes);
        const auto decoded = decode_picture_bytes(bytes);
        QVERIFY(decoded.ok());
        // The comparison is with Qt's reading, not with the value set above: JFIF stores density
        // as whole numbers per inch or centimetre, so rounding may change it on the way.
        QCOMPARE(decoded->image.dotsPerMeterX(), expected.dotsPerMeterX());
        QCOMPARE(decoded->image.dotsPerMeterY(), expected.dotsPerMeterY());
    }
}

QTEST_GUILESS_MAIN(TestJpegDecode)
#include "test_jpeg_decode.moc"
