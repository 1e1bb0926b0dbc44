// The display copy: bicubic with a widened kernel when shrinking, nearest for palette and
// one-bit pictures, transparent parts over black, and the same pixels on any number of cores.

#include "base/parallel.h"
#include "fixtures.h"
#include "picture/resample.h"

#include <QTest>

#include <cmath>
#include <set>

using namespace quillora;
using namespace quillora::testing;

namespace {

// Cubic convolution weight at distance x, even in x. It is 1 at 0 and falls to 0 at 1 and at 2, so
// the branches meet without a step. At 0.5 it gives 0.5625 and at 1.5 it gives -0.0625; the four
// taps around a midpoint thus sum to 1.
double keys(double x)
{
    x = std::abs(x);
    if (x < 1)
        return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2)
        return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}

// The plain definition, pixel by pixel in double: each output pixel is the normalised 2-D
// kernel sum over the source's colours composited over black.
QImage reference(const QImage& picture, int width, int height)
{
    // Source pixels per output pixel: 61 wide shown at 20 gives 3.05. Both sides must be above
    // zero here.
    const double sx = double(picture.width()) / width;
    const double sy = double(picture.height()) / height;
    // The kernel stretches only when shrinking, and separately for each axis. At 3.05x it reaches
    // 6.1 source pixels each way; enlarging from 13 to 40 (0.325) keeps the plain reach of 2.
    const double wx = std::max(1.0, sx);
    const double wy = std::max(1.0, sy);
    QImage out(width, height, QImage::Format_RGB32);
    for (int oy = 0; oy < height; ++oy)
        for (int ox = 0; ox < width; ++ox) {
            // Pixel centres lie at half positions, hence the two halves: output 0 at 3.05x is
            // centred on source 1.025. At equal sizes cx is exactly ox, so every other weight is 0
            // and the source pixel comes through unblended.
            const double cx = (ox + 0.5) * sx - 0.5;
            const double cy = (oy + 0.5) * sy - 0.5;
            double sum[3] = { 0, 0, 0 };
            double total = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) {
                    const double k = keys((x - cx) / wx) * keys((y - cy) / wy);
                    if (k == 0)
                        continue;
                    const QColor c = picture.pixelColor(x, y);
                    // Multiplying by alpha is what composites over black. The weight below is
                    // added without alpha, so a transparent neighbour darkens the result instead
                    // of dropping out of the average.
                    const double a = c.alphaF();
                    sum[0] += k * c.redF() * a;
                    sum[1] += k * c.greenF() * a;
                    sum[2] += k * c.blueF() * a;
                    total += k;
                }
            // Near the border part of the kernel falls outside the picture, and dividing by the
            // weights actually met makes up for it. The clamp is needed because the negative lobes
            // can push a sharp edge below 0 or above 255.
            const auto level = [&](double v) { return int(std::clamp(std::round(v / total * 255.0), 0.0, 255.0)); };
            out.setPixel(ox, oy, qRgb(level(sum[0]), level(sum[1]), level(sum[2])));
        }
    return out;
}

// A smooth-and-sharp picture with partly transparent areas, in the given format.
QImage sample(int width, int height, QImage::Format format)
{
    // Built with 16 bits a channel and converted once at the end. Callers hand the converted
    // picture to both the code under test and the reference, so precision lost in a format such as
    // RGB16 affects both alike.
    QImage image(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Diagonals where x + y divides by five are fully transparent; elsewhere alpha climbs
            // by 3 a column, from 40 at x = 0 to 43 at x = 1. The factor 257 below widens it to 16
            // bits, taking 255 to 65535.
            const int alpha = (x + y) % 5 == 0 ? 0 : (x * 3 + 40) % 256;
            image.setPixelColor(x, y,
                QColor::fromRgba64(quint16((x * 65535) / width), quint16(((x * y) % 7) * 9000),
                    quint16(y % 2 ? 60000 : 3000), quint16(alpha * 257)));
        }
    return image.convertToFormat(format);
}

// Worst gap in a single colour channel; alpha is not compared. The loops follow the size of a, so
// b must be at least as large: check the sizes before calling.
int largest_difference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max(
                { worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)) });
        }
    return worst;
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the _data suffix first to fill
// the rows its partner fetches. Q_OBJECT in a .cpp file needs the .moc include at the end.
class TestResample : public QObject {
    Q_OBJECT
private slots:
    void matches_the_plain_definition_data();
    void matches_the_plain_definition();
    void fine_stripes_do_not_alias_data();
    void fine_stripes_do_not_alias();
    void uniform_colours_stay_exact_data();
    void uniform_colours_stay_exact();
    void palette_and_one_bit_use_nearest_data();
    void palette_and_one_bit_use_nearest();
    void same_pixels_on_any_number_of_workers_data();
    void same_pixels_on_any_number_of_workers();
    void zero_side_gives_nothing();
    void natural_size_shows_transparency_over_black();
};

void TestResample::matches_the_plain_definition_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    const std::pair<const char*, QImage::Format> formats[] = {
        { "rgb32", QImage::Format_RGB32 },
        { "argb32", QImage::Format_ARGB32 },
        { "rgba8888", QImage::Format_RGBA8888 },
        { "rgba8888 premultiplied", QImage::Format_RGBA8888_Premultiplied },
        { "rgbx8888", QImage::Format_RGBX8888 },
        { "rgb16", QImage::Format_RGB16 },
        { "a2rgb30 premultiplied", QImage::Format_A2RGB30_Premultiplied },
        { "rgb888", QImage::Format_RGB888 },
        { "grey8", QImage::Format_Grayscale8 },
        { "grey16", QImage::Format_Grayscale16 },
        { "rgba64", QImage::Format_RGBA64 },
        { "rgbx64", QImage::Format_RGBX64 },
    };
    // The mixed case shrinks 50 to 17 across and enlarges 8 to 21 down, so it fails if one axis's
    // kernel width is used for both.
    const std::pair<const char*, std::pair<QSize, QSize>> sizes[] = {
        { "shrink 3.05x", { QSize(61, 47), QSize(20, 15) } },
        { "enlarge", { QSize(13, 9), QSize(40, 31) } },
        { "shrink across, enlarge down", { QSize(50, 8), QSize(17, 21) } },
        { "same size", { QSize(19, 11), QSize(19, 11) } },
    };
    // Twelve formats by four sizes make 48 rows. The format travels as an int and is cast back
    // when fetched.
    for (const auto& [format_name, format] : formats)
        for (const auto& [size_name, size] : sizes)
            QTest::addRow("%s, %s", format_name, size_name) << int(format) << size.first << size.second;
}

void TestResample::matches_the_plain_definition()
{
    QFETCH(int, format);
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    const QImage picture = sample(from.width(), from.height(), QImage::Format(format));
    const QImage shown = resample_for_display(picture, to.width(), to.height());
    QCOMPARE(shown.size(), to);
    QCOMPARE(shown.format(), QImage::Format_RGB32);
    // The sample is built afresh for this check. A QImage copy would share its pixels with the
    // picture, and a stray write through the shared data would then show in both.
    QCOMPARE(picture, sample(from.width(), from.height(), QImage::Format(format))); // untouched
    // One level of slack leaves room for different rounding; the reference works in double and
    // rounds once, at the end.
    QVERIFY2(largest_difference(shown, reference(picture, to.width(), to.height())) <= 1,
        qPrintable(QString::number(largest_difference(shown, reference(picture, to.width(), to.height())))));
}

void TestResample::fine_stripes_do_not_alias_data()
{
    QTest::addColumn<int>("pattern");
    QTest::newRow("one-pixel columns") << 0;
    QTest::newRow("one-pixel rows") << 1;
    QTest::newRow("checkerboard") << 2;
}

// Black and white one pixel apart, shrunk 7.7 times as a 6000 x 4000 photo is for the
// window: a 4-tap kernel picks single stripes and shows bands from black to white; the
// widened one gives grey with a ripple of a few levels from the cubic's side lobes.
void TestResample::fine_stripes_do_not_alias()
{
    QFETCH(int, pattern);
    QImage picture(1200, 800, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Each pattern is half black and half white, so the true average is 127.5.
            const int v = pattern == 0 ? x % 2 : pattern == 1 ? y % 2 : (x + y) % 2;
            picture.setPixel(x, y, v ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        }
    // 1200 / 156 and 800 / 104 are both about 7.69, so a source period of two pixels is far finer
    // than one output pixel.
    const QImage shown = resample_for_display(picture, 156, 104);
    int low = 255;
    int high = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            // The limits start at the opposite ends so that the first pixel sets both. Green alone
            // is enough for a black and white source.
            low = std::min(low, qGreen(shown.pixel(x, y)));
            high = std::max(high, qGreen(shown.pixel(x, y)));
        }
    // The bounds sit 10.5 levels either side of 127.5.
    QVERIFY2(low >= 117 && high <= 138, qPrintable(QStringLiteral("%1..%2").arg(low).arg(high)));
}

void TestResample::uniform_colours_stay_exact_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QRgb>("expected");
    // One flat colour must survive the weighting without drift: if the weights summed to slightly
    // less than one, white would come out as 254.
    const auto filled = [](QImage::Format format, QColor colour) {
        QImage image(333, 222, format);
        image.fill(colour);
        return image;
    };
    QTest::newRow("rgb32") << filled(QImage::Format_RGB32, QColor(12, 200, 255)) << qRgb(12, 200, 255);
    QTest::newRow("white grey8") << filled(QImage::Format_Grayscale8, Qt::white) << qRgb(255, 255, 255);
    QTest::newRow("white grey16") << filled(QImage::Format_Grayscale16, Qt::white) << qRgb(255, 255, 255);
    QTest::newRow("rgba64 opaque") << filled(QImage::Format_RGBA64, QColor(1, 128, 254)) << qRgb(1, 128, 254);
    // Alpha 128 of 255 over black leaves 255 * 128 / 255 = 128 in each channel.
    QTest::newRow("half transparent white over black")
        << filled(QImage::Format_ARGB32, QColor(255, 255, 255, 128)) << qRgb(128, 128, 128);
    QTest::newRow("transparent red is black") << filled(QImage::Format_RGBA8888, QColor(255, 0, 0, 0)) << qRgb(0, 0, 0);
}

void TestResample::uniform_colours_stay_exact()
{
    QFETCH(QImage, picture);
    QFETCH(QRgb, expected);
    // Shrinking, enlarging, the picture's own size, and the extreme where the whole picture falls
    // into one pixel.
    for (QSize to : { QSize(80, 53), QSize(1000, 700), QSize(333, 222), QSize(1, 1) }) {
        const QImage shown = resample_for_display(picture, to.width(), to.height());
        QCOMPARE(shown.size(), to);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("%1x%2 at (%3, %4): %5")
                                         .arg(to.width())
                                         .arg(to.height())
                                         .arg(x)
                                         .arg(y)
                                         .arg(shown.pixel(x, y), 8, 16)));
    }
}

void TestResample::palette_and_one_bit_use_nearest_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("palette") << int(QImage::Format_Indexed8);
    QTest::newRow("one bit, high bit first") << int(QImage::Format_Mono);
    QTest::newRow("one bit, low bit first") << int(QImage::Format_MonoLSB);
}

// Every shown pixel is the colour of the source pixel under its centre; no blends appear.
void TestResample::palette_and_one_bit_use_nearest()
{
    QFETCH(int, format);
    QImage picture(37, 23, QImage::Format(format));
    const bool one_bit = format != QImage::Format_Indexed8;
    // Index 0 is white and index 1 black, so code that takes a set bit for white gets the colours
    // swapped. The table must be in place before setPixel, which takes an index for these formats.
    picture.setColorTable(one_bit ? QList<QRgb> { qRgb(255, 255, 255), qRgb(0, 0, 0) }
                                  : QList<QRgb> { qRgb(255, 0, 0), qRgb(0, 0, 255), qRgba(0, 255, 0, 0) });
    // The remainder keeps the index inside the table. With one bit it gives a checkerboard, where
    // being off by one pixel along one axis flips the colour.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, uint((x * 3 + y * 5) % (one_bit ? 2 : 3)));
    for (QSize to : { QSize(111, 69), QSize(12, 7), QSize(37, 23) }) {
        const QImage shown = resample_for_display(picture, to.width(), to.height());
        QCOMPARE(shown.size(), to);
        for (int oy = 0; oy < to.height(); ++oy)
            for (int ox = 0; ox < to.width(); ++ox) {
                // Source pixel x covers x to x + 1, so cutting off the fraction finds the one
                // under the centre: from 37 to 12 wide, output 0 lands on 1.54, pixel 1. The half
                // also keeps the last output pixel inside the picture.
                const int x = int((ox + 0.5) * picture.width() / to.width());
                const int y = int((oy + 0.5) * picture.height() / to.height());
                const QRgb colour = picture.color(picture.pixelIndex(x, y));
                // The tables hold only alpha 0 and 255, so compositing over black is a plain
                // choice here.
                const QRgb over_black = qAlpha(colour) == 0 ? qRgb(0, 0, 0) : colour;
                QCOMPARE(shown.pixel(ox, oy), over_black);
            }
    }
}

void TestResample::same_pixels_on_any_number_of_workers_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("rgb32, read as stored") << int(QImage::Format_RGB32);
    QTest::newRow("argb32, converted a row at a time") << int(QImage::Format_ARGB32);
    QTest::newRow("rgba64") << int(QImage::Format_RGBA64);
    QTest::newRow("palette") << int(QImage::Format_Indexed8);
}

void TestResample::same_pixels_on_any_number_of_workers()
{
    QFETCH(int, format);
    const QImage picture = noise(1500, 1000, QImage::Format(format));
    set_worker_count(1);
    const QImage one = resample_for_display(picture, 390, 260);
    set_worker_count(2);
    const QImage two = resample_for_display(picture, 390, 260);
    set_worker_count(7);
    const QImage seven = resample_for_display(picture, 390, 260);
    // This last change comes before the checks because a failing one returns from the test at
    // once, which would leave the count at 7.
    set_worker_count(0);
    const QImage all = resample_for_display(picture, 390, 260);
    // Null images compare equal, so without this check the comparisons below would pass even if
    // nothing had been produced.
    QVERIFY(!one.isNull());
    QCOMPARE(two, one);
    QCOMPARE(seven, one);
    QCOMPARE(all, one);
}

// Width, height and source are each made empty in turn, so a guard on just one of them is not
// enough to pass.
void TestResample::zero_side_gives_nothing()
{
    const QImage picture = noise(16, 12);
    QVERIFY(resample_for_display(picture, 0, 5).isNull());
    QVERIFY(resample_for_display(picture, 5, 0).isNull());
    QVERIFY(resample_for_display(QImage(), 5, 5).isNull());
}

void TestResample::natural_size_shows_transparency_over_black()
{
    const QImage opaque = noise(40, 30);
    const QImage same = display_form(opaque);
    // constBits does not detach, unlike bits, so equal pointers prove that the pixels are shared.
    QCOMPARE(same.constBits(), opaque.constBits()); // shared, no copy of a camera-sized picture

    QImage translucent(3, 1, QImage::Format_RGBA64);
    translucent.setPixelColor(0, 0, QColor(255, 255, 255, 0));
    translucent.setPixelColor(1, 0, QColor(200, 100, 50, 255));
    // Alpha 51 is a fifth of 255, so full red and blue come out as 51.
    translucent.setPixelColor(2, 0, QColor(255, 0, 255, 51));
    const QImage shown = display_form(translucent);
    QCOMPARE(shown.size(), translucent.size());
    QCOMPARE(shown.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(shown.pixel(1, 0), qRgb(200, 100, 50));
    QCOMPARE(shown.pixel(2, 0), qRgb(51, 0, 51));

    QImage grey(2, 1, QImage::Format_Grayscale16);
    grey.fill(QColor(128, 128, 128));
    // Reading the second pixel also checks the two-byte step along the row.
    QCOMPARE(display_form(grey).pixel(1, 0), qRgb(128, 128, 128));
}

QTEST_GUILESS_MAIN(TestResample)
#include "test_resample.moc"
