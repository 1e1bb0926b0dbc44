/*
 * Checks the compositing code byte for byte against the same formula worked out in doubles.
 * fill_every_pixel packs each pair of colour and destination alpha into one long row, and the
 * tests run that row through the compositor once per text alpha. Small tables pin down named cases
 * and format conversions. Seeded noise pictures then compare whole-picture runs with single rows,
 * across worker counts and with shared pixels. The worker count outlasts a test, so the tests that
 * change it end by setting it to 0.
 */
#include "base/parallel.h"
#include "watermark/alpha_mask.h"
#include "watermark/composite.h"
#include "watermark/rgba_rows.h"

#include <QColorSpace>
#include <QImage>
#include <QTest>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace quillora;

namespace {

// Straight-alpha Porter-Duff over of white (alpha a) onto (c, d): out alpha = as + ad (1 - as),
// colour = (255 as + c ad (1 - as)) / out alpha, with every alpha x / 255 multiplied through by
// 255 × 255 so that the real quotient is exact in doubles and true halves (there are some, such
// as a = 2, d = 30, c = 120 giving 128.5) round up.
std::array<int, 2> reference_over(int c, int d, int a)
{
    // For a = 2, d = 30, c = 120 this is 510 + 7590 = 8100, and the colour is 1040850 / 8100 =
    // 128.5, which becomes 129. Both alphas at 0 would divide by zero, so callers deal with a = 0
    // themselves.
    const double scaled_out_alpha = 255.0 * a + d * (255.0 - a); // out alpha × 255 × 255
    const double colour = (255.0 * 255.0 * a + c * d * (255.0 - a)) / scaled_out_alpha;
    return { static_cast<int>(std::floor(colour + 0.5)), static_cast<int>(std::floor(scaled_out_alpha / 255 + 0.5)) };
}

// The same for a colour ink of channel value k: colour = (255 as k + c ad (1 - as)) / out alpha.
int reference_color_over(int c, int d, int a, int k)
{
    // The ink does not affect the resulting alpha, so only the colour is returned. Ink 165 at a =
    // 128 over opaque black gives 5385600 / 65025 = 82.8, so 83; k = 255 gives the same as
    // reference_over.
    const double scaled_out_alpha = 255.0 * a + d * (255.0 - a);
    const double colour = (255.0 * a * k + c * d * (255.0 - a)) / scaled_out_alpha;
    return static_cast<int>(std::floor(colour + 0.5));
}

// Pixel d × 256 + c holds colour (c, 255 - c, c ^ 0x5a), alpha d, under text alpha a.
void fill_every_pixel(std::vector<std::uint8_t>& rgba, std::vector<std::uint8_t>& alpha, int a)
{
    // Compositing overwrites the row, so it is filled again for each text alpha. Both vectors must
    // already have room for 65536 pixels. The three colour channels run through the 256 values in
    // different orders, so a mix-up between channels shows.
    for (int d = 0; d < 256; ++d)
        for (int c = 0; c < 256; ++c) {
            const auto i = static_cast<std::size_t>(d * 256 + c);
            rgba[i * 4 + 0] = static_cast<std::uint8_t>(c);
            rgba[i * 4 + 1] = static_cast<std::uint8_t>(255 - c);
            rgba[i * 4 + 2] = static_cast<std::uint8_t>(c ^ 0x5a);
            rgba[i * 4 + 3] = static_cast<std::uint8_t>(d);
            alpha[i] = static_cast<std::uint8_t>(a);
        }
}

// The standard fixes what mt19937 returns for a seed, so a failure can be repeated anywhere. Alpha
// is random too, which mixes opaque and see-through pixels.
QImage noise_picture(int width, int height, unsigned seed)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* pixel = picture.scanLine(y);
        for (int x = 0; x < width * 4; ++x)
            pixel[x] = static_cast<std::uint8_t>(random());
    }
    return picture;
}

AlphaMask noise_mask(int width, int height, unsigned seed)
{
    AlphaMask mask(width, height);
    std::mt19937 random(seed);
    // About a third of the mask is forced to 0, so that untouched pixels lie scattered among
    // covered ones.
    for (auto& a : mask.alpha)
        a = random() % 3 == 0 ? 0 : static_cast<std::uint8_t>(random());
    return mask;
}

} // namespace

// Qt Test runs the private slots one by one; a slot whose name ends in _data fills the table for
// the slot of the same name without that ending.
class CompositeTest : public QObject {
    Q_OBJECT

private slots:
    // Every (colour, destination alpha, text alpha) triple against the real-number formula.
    void matches_exact_over_for_every_value()
    {
        std::vector<std::uint8_t> rgba(256 * 256 * 4);
        std::vector<std::uint8_t> alpha(256 * 256);
        int mismatches = 0;
        // This makes 256 × 65536 pixels of four channels each, so differences are counted and
        // compared once at the end rather than by a macro per byte.
        for (int a = 0; a < 256; ++a) {
            fill_every_pixel(rgba, alpha, a);
            composite_white_row(rgba, alpha);
            for (int d = 0; d < 256; ++d)
                for (int c = 0; c < 256; ++c) {
                    const auto i = static_cast<std::size_t>(d * 256 + c);
                    // The row has been overwritten by now, so the inputs are worked out again;
                    // they must match what fill_every_pixel writes.
                    const int inputs[3] = { c, 255 - c, c ^ 0x5a };
                    for (int channel = 0; channel < 4; ++channel) {
                        int expected = 0;
                        // Text alpha 0 must leave the pixel as it was, even the colour stored
                        // under alpha 0, where the formula would be 0 / 0.
                        if (a == 0)
                            expected = channel < 3 ? inputs[channel] : d;
                        else
                            expected = reference_over(channel < 3 ? inputs[channel] : 0, d, a)[channel < 3 ? 0 : 1];
                        // The counter rises only on a difference, and only the first five are
                        // printed, so a broken formula does not flood the log.
                        if (rgba[i * 4 + static_cast<std::size_t>(channel)] != expected && ++mismatches <= 5)
                            qWarning("a=%d d=%d c=%d channel %d: got %d, want %d", a, d, inputs[0], channel,
                                rgba[i * 4 + static_cast<std::size_t>(channel)], expected);
                    }
                }
        }
        QCOMPARE(mismatches, 0);
    }

    // Colour inks against the real-number formula, for every (colour, destination alpha, text
    // alpha) triple; white takes the table path and must agree with it byte for byte.
    void colour_over_matches_exact_over_data()
    {
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::newRow("near-black") << 26 << 26 << 26;
        QTest::newRow("black") << 0 << 0 << 0;
        // Three different channel values, so an ink applied in the wrong channel order shows.
        QTest::newRow("orange") << 255 << 165 << 0;
        QTest::newRow("white: the table path") << 255 << 255 << 255;
    }
    void colour_over_matches_exact_over()
    {
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        const Rgba ink { std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue), 255 };
        const int inks[3] = { red, green, blue };
        std::vector<std::uint8_t> rgba(256 * 256 * 4);
        std::vector<std::uint8_t> alpha(256 * 256);
        int mismatches = 0;
        // Text alphas are sampled here: 0 to 8 one by one, then in steps of 7 up to 253, then 254
        // and 255, which is 46 of the 256 values. Each one still meets every colour and
        // destination alpha.
        for (int a = 0; a < 256; a += (a < 8 || a > 247) ? 1 : 7) {
            fill_every_pixel(rgba, alpha, a);
            composite_ink_row(rgba, alpha, ink);
            for (int d = 0; d < 256; ++d)
                for (int c = 0; c < 256; ++c) {
                    const auto i = static_cast<std::size_t>(d * 256 + c);
                    const int inputs[3] = { c, 255 - c, c ^ 0x5a };
                    // The alpha channel is checked with reference_over, because it is the same for
                    // every ink.
                    for (int channel = 0; channel < 4; ++channel) {
                        int expected = 0;
                        if (a == 0)
                            expected = channel < 3 ? inputs[channel] : d;
                        else if (channel < 3)
                            expected = reference_color_over(inputs[channel], d, a, inks[channel]);
                        else
                            expected = reference_over(0, d, a)[1];
                        if (rgba[i * 4 + static_cast<std::size_t>(channel)] != expected && ++mismatches <= 5)
                            qWarning("a=%d d=%d c=%d channel %d: got %d, want %d", a, d, inputs[0], channel,
                                rgba[i * 4 + static_cast<std::size_t>(channel)], expected);
                    }
                }
        }
        QCOMPARE(mismatches, 0);
    }

    void special_cases_data()
    {
        QTest::addColumn<QList<int>>("pixel");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("alpha 0 keeps an opaque pixel")
            << QList<int> { 12, 34, 56, 255 } << 0 << QList<int> { 12, 34, 56, 255 };
        // Nobody can see this colour, but it must survive: an untouched pixel keeps its bytes.
        QTest::newRow("alpha 0 keeps the colour stored under alpha 0")
            << QList<int> { 200, 10, 99, 0 } << 0 << QList<int> { 200, 10, 99, 0 };
        QTest::newRow("alpha 255 gives solid white")
            << QList<int> { 0, 77, 254, 255 } << 255 << QList<int> { 255, 255, 255, 255 };
        // The old colour is weighted by its alpha of 0 and drops out: 65025 × 77 / (255 × 77) =
        // 255.
        QTest::newRow("over transparent gives white with the text's alpha")
            << QList<int> { 9, 8, 7, 0 } << 77 << QList<int> { 255, 255, 255, 77 };
        // 255 × 128 + 255 × 127 = 65025, so the colour is exactly 128 and the alpha stays 255.
        QTest::newRow("half over black") << QList<int> { 0, 0, 0, 255 } << 128 << QList<int> { 128, 128, 128, 255 };
        // The scaled alpha is 32640 + 128 × 127 = 48896, so the alpha is 48896 / 255 = 191.75,
        // rounded to 192, and the colour 8323200 / 48896 = 170.2, rounded to 170.
        QTest::newRow("over half-transparent black")
            << QList<int> { 0, 0, 0, 128 } << 128 << QList<int> { 170, 170, 170, 192 };
    }

    void special_cases()
    {
        QFETCH(QList<int>, pixel);
        QFETCH(int, alpha);
        QFETCH(QList<int>, expected);
        std::array<std::uint8_t, 4> rgba {};
        for (int i = 0; i < 4; ++i)
            rgba[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pixel[i]);
        const std::array<std::uint8_t, 1> mask { static_cast<std::uint8_t>(alpha) };
        composite_white_row(rgba, mask);
        // The outer parentheses keep the macro from taking the commas in the list as separate
        // arguments.
        QCOMPARE((QList<int> { rgba[0], rgba[1], rgba[2], rgba[3] }), expected);
    }

    // The picture's row padding and band splits must not show: rows pixel by pixel against
    // composite_white_row, and the same bytes with one, two or all workers.
    void whole_picture_is_rows_and_independent_of_workers()
    {
        // An odd number of rows cannot be shared out equally between two workers, so the bands
        // differ in height.
        const QImage source = noise_picture(333, 257, 1);
        const AlphaMask layer = noise_mask(333, 257, 2);

        QImage expected = source.copy();
        // Each row is passed as exactly width × 4 bytes, with its own mask row, so the expected
        // picture involves neither bands nor threads.
        for (int y = 0; y < expected.height(); ++y)
            composite_white_row({ expected.scanLine(y), static_cast<std::size_t>(expected.width()) * 4 }, layer.row(y));

        // 0 asks for all workers. It comes last and is set once more after the loop for the tests
        // that follow.
        for (int workers : { 1, 2, 0 }) {
            set_worker_count(workers);
            QImage result = source.copy();
            composite_over(result, layer);
            QCOMPARE(result.format(), QImage::Format_RGBA8888);
            QVERIFY2(result == expected, qPrintable(QString("workers %1").arg(workers)));
        }
        set_worker_count(0);
    }

    void to_straight_rgba_keeps_the_colours_data()
    {
        QTest::addColumn<int>("format");
        // True for the 32-bit formats without premultiplied alpha, whose pixels can be rearranged
        // where they lie.
        QTest::addColumn<bool>("same_buffer");
        QTest::newRow("RGB32 (decoded JPEG), in place") << int(QImage::Format_RGB32) << true;
        QTest::newRow("ARGB32, in place") << int(QImage::Format_ARGB32) << true;
        QTest::newRow("RGBX8888, in place") << int(QImage::Format_RGBX8888) << true;
        QTest::newRow("ARGB32 premultiplied, unpremultiplied") << int(QImage::Format_ARGB32_Premultiplied) << false;
        QTest::newRow("RGB888") << int(QImage::Format_RGB888) << false;
        QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8) << false;
        QTest::newRow("RGBA64") << int(QImage::Format_RGBA64) << false;
    }

    void to_straight_rgba_keeps_the_colours()
    {
        QFETCH(int, format);
        QFETCH(bool, same_buffer);
        // The factors keep each channel within 0 to 255, and alpha falls to 95 in the last row.
        // Column 0 stays opaque.
        QImage original(7, 5, QImage::Format_ARGB32);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                original.setPixelColor(x, y, QColor(x * 36, y * 60, (x * y * 13) % 256, x == 0 ? 255 : 255 - y * 40));
        QImage picture = original.convertToFormat(static_cast<QImage::Format>(format));
        // Qt's own conversions give the reference. Going through ARGB32 brings each format to
        // 8-bit straight alpha first, so rounding happens there.
        const QImage expected = picture.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGBA8888);
        const uchar* before = picture.bits(); // detached from original: the buffer is ours alone

        // The picture is moved, since a second QImage holding the same pixels would rule out
        // reusing the buffer.
        const QImage result = to_straight_rgba(std::move(picture));
        QCOMPARE(result.format(), QImage::Format_RGBA8888);
        QCOMPARE(result.size(), QSize(7, 5));
        QCOMPARE(result, expected);
        // This compares addresses, not pixels. False in the table only skips the check; it does
        // not demand a new buffer.
        if (same_buffer)
            QCOMPARE(result.constBits(), before);
    }

    // A picture whose pixels are shared (the window's kept source) is converted into fresh
    // pixels by the pass itself: the same result as from a picture of its own, at any worker
    // count, and the shared pixels stay as they were.
    void shared_pixels_are_left_as_they_were_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("RGBX8888") << int(QImage::Format_RGBX8888);
    }

    void shared_pixels_are_left_as_they_were()
    {
        QFETCH(int, format);
        QImage kept = noise_picture(333, 257, 3).convertToFormat(QImage::Format(format));
        // The two resolutions differ, so swapping them would show.
        kept.setDotsPerMeterX(11811);
        kept.setDotsPerMeterY(5906);
        kept.setColorSpace(QColorSpace::DisplayP3);
        // copy() duplicates the pixels, so a stray write into the shared buffer cannot change this
        // baseline as well.
        const QImage untouched = kept.copy();
        const AlphaMask layer = noise_mask(333, 257, 4);
        // The expected result comes from a picture that shares its pixels with no other, the plain
        // case the shared one must equal.
        QImage expected = kept.copy();
        composite_over(expected, layer);

        for (int workers : { 1, 2, 0 }) {
            set_worker_count(workers);
            // A plain assignment shares the pixels with kept, and that sharing is the condition
            // under test.
            QImage result = kept;
            composite_over(result, layer);
            QVERIFY2(result == expected, qPrintable(QString("workers %1").arg(workers)));
            // Fresh pixels mean new image data, so resolution and colour space have to be carried
            // over to it.
            QCOMPARE(result.dotsPerMeterX(), 11811);
            QCOMPARE(result.dotsPerMeterY(), 5906);
            QCOMPARE(result.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
            QVERIFY(kept == untouched);
            // The conversion alone has to respect sharing too: the argument on the left shares its
            // pixels with kept, the one on the right owns them, and kept is checked again
            // afterwards.
            QCOMPARE(to_straight_rgba(kept), to_straight_rgba(untouched.copy()));
            QVERIFY(kept == untouched);
        }
        set_worker_count(0);
    }

    void to_straight_rgba_of_null_is_null() { QVERIFY(to_straight_rgba(QImage()).isNull()); }
};

// QImage works without a window system, so the tests run with a core application only.
QTEST_GUILESS_MAIN(CompositeTest)
#include "test_composite.moc"
