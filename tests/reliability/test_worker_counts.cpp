// The saving road's parallel loops give the same bytes with one worker, two, and all cores.
// (The layouts, compositing and resampling have their own such tests.)

#include "base/parallel.h"
#include "export/drop_alpha.h"
#include "export/encode.h"

#include <QColorSpace>
#include <QTest>

#include <thread>
#include <vector>

using namespace quillora;

namespace {

// Every pixel different and alpha everywhere from 0 to 255, so a band written twice, skipped
// or shifted changes the result.
QImage pattern(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba((x * 31 + y) & 255, (y * 17) & 255, (x ^ y) & 255, (x + 3 * y) & 255));
    return image.convertToFormat(format);
}

QByteArray rgb_bytes(const QImage& image)
{
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 3);
    return bytes;
}

} // namespace

class TestWorkerCounts : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { set_worker_count(0); }
    void same_bytes_with_any_worker_count_data();
    void same_bytes_with_any_worker_count();
    void every_format_the_same_with_any_worker_count_data();
    void every_format_the_same_with_any_worker_count();
};

void TestWorkerCounts::same_bytes_with_any_worker_count_data()
{
    QTest::addColumn<QImage>("picture");
    const QSize tall(37, 1001); // more rows than any band split evens out
    QTest::newRow("straight RGBA") << pattern(tall, QImage::Format_RGBA8888);
    QTest::newRow("RGBX") << pattern(tall, QImage::Format_RGBX8888);
    QTest::newRow("ARGB32") << pattern(tall, QImage::Format_ARGB32);
    QTest::newRow("premultiplied ARGB32") << pattern(tall, QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("16-bit RGBA") << pattern(tall, QImage::Format_RGBA64);
    QImage tagged = pattern(tall, QImage::Format_RGB888);
    tagged.setColorSpace(QColorSpace::SRgb);
    QTest::newRow("RGB888 with a colour space") << tagged;
    QTest::newRow("wide, three rows") << pattern(QSize(3001, 3), QImage::Format_RGBA8888);
    QTest::newRow("one pixel") << pattern(QSize(1, 1), QImage::Format_RGBA8888);
}

void TestWorkerCounts::same_bytes_with_any_worker_count()
{
    QFETCH(QImage, picture);
    // Every result stays alive, so a later one cannot inherit a row it skipped from the
    // memory of an earlier one.
    std::vector<QImage> kept;
    set_worker_count(1);
    kept.push_back(rgb_without_alpha(picture));
    const QByteArray rgb_one = rgb_bytes(kept.back());
    const auto jpeg_one = encode_picture(picture, {}, {});
    QVERIFY2(jpeg_one.ok(), jpeg_one.ok() ? "" : jpeg_one.error().c_str());
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int workers : { 2, 3, all, 64 }) {
        set_worker_count(workers);
        kept.push_back(rgb_without_alpha(picture));
        QVERIFY2(rgb_bytes(kept.back()) == rgb_one, qPrintable(QString("%1 workers").arg(workers)));
        const auto jpeg = encode_picture(picture, {}, {});
        QVERIFY(jpeg.ok());
        QVERIFY2(jpeg->bytes == jpeg_one->bytes, qPrintable(QString("JPEG with %1 workers").arg(workers)));
    }
}

// The encoders' own threads too: libaom's bitstream, for one, depends on how many it is given.
void TestWorkerCounts::every_format_the_same_with_any_worker_count_data()
{
    QTest::addColumn<ImageFormat>("format");
    QTest::newRow("JPEG") << ImageFormat::Jpeg;
    QTest::newRow("PNG") << ImageFormat::Png;
    QTest::newRow("WebP") << ImageFormat::Webp;
    QTest::newRow("AVIF") << ImageFormat::Avif;
    QTest::newRow("TIFF") << ImageFormat::Tiff;
}

void TestWorkerCounts::every_format_the_same_with_any_worker_count()
{
    QFETCH(ImageFormat, format);
    const QImage picture = pattern(QSize(640, 480), QImage::Format_RGBA8888);
    set_worker_count(1);
    const auto one = encode_picture(picture, {}, { .format = format });
    QVERIFY2(one.ok(), one.ok() ? "" : one.error().c_str());
    for (int workers : { 2, 5, 16 }) {
        set_worker_count(workers);
        const auto encoded = encode_picture(picture, {}, { .format = format });
        QVERIFY(encoded.ok());
        QVERIFY2(encoded->bytes == one->bytes, qPrintable(QString("%1 workers").arg(workers)));
    }
}

QTEST_GUILESS_MAIN(TestWorkerCounts)
#include "test_worker_counts.moc"
