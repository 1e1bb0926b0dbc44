/*
 * Stamps logos, alone or beside text, onto small pictures and checks the pixels that come out. The
 * free functions below form a slow second way to the same result: draw_copy puts one mark onto a
 * Layer, over blends single pixels, and composited lays the layer on the picture. That result must
 * equal the one from stamp_watermark exactly. Other tests check a property instead, such as sharp
 * edges, coverage or margins, or compare bands with the whole picture. The logos and pictures are
 * made in memory.
 */
#include "tiled_reference.h"
#include "support/asset_font.h"
#include "export/encode.h"
#include "metadata/metadata.h"
#include "watermark/composite.h"
#include "watermark/draw_text.h"
#include "watermark/logo.h"
#include "watermark/logo_mark.h"
#include "watermark/stamp.h"
#include "watermark/styled_text.h"
#include "watermark/tiled_layout.h"
#include "watermark/turn.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace quillora;
using quillora::testing::asset_font;

namespace {

// Ends the whole program on a refusal instead of failing one row, as the callers' fixtures are
// meant to load. Bytes that should be refused go to Logo::from_bytes directly.
std::shared_ptr<const Logo> logo_from(const QByteArray& bytes)
{
    auto logo = Logo::from_bytes(bytes);
    if (!logo)
        qFatal("the logo is refused: %s", logo.error().c_str());
    return *logo;
}

// A PNG with every kind of alpha: opaque red, half-transparent blue, fully transparent
// (with a colour that must not show), and a soft ramp.
QByteArray png_with_alpha()
{
    QImage image(30, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // This pixel stays as it is in the lower right part, x from 20 and y from 10. If its
            // alpha were ignored, the logo would show a bright green block there.
            QRgb pixel = qRgba(0, 255, 0, 0);
            // The last branch makes the ramp: alpha is 0 at x = 20, 25 at x = 21 and 225 at x =
            // 29, in the upper ten rows.
            if (x < 10)
                pixel = qRgba(220, 20, 30, 255);
            else if (x < 20)
                pixel = qRgba(20, 40, 200, 128);
            else if (y < 10)
                pixel = qRgba(250, 250, 10, (x - 20) * 25);
            image.setPixel(x, y, pixel);
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The same pixels as a WebP with alpha, through our own encoder.
QByteArray webp_with_alpha()
{
    // Decoding the PNG again keeps one source for both fixtures, so a change to its pixels reaches
    // the WebP too.
    const QImage image = QImage::fromData(png_with_alpha()).convertToFormat(QImage::Format_RGBA8888);
    auto bytes
        = encode_picture(image, PictureMetadata {}, EncodeOptions { .format = ImageFormat::Webp, .quality = 90 });
    if (!bytes)
        qFatal("WebP: %s", bytes.error().c_str());
    return bytes->bytes;
}

// The circle is translucent, the triangle and the bar at the right edge are opaque, and the
// corners beside the circle stay bare, so one drawing gives partial, solid and clear alpha.
QByteArray svg_drawing()
{
    return QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 30'>"
                             "<circle cx='15' cy='15' r='14' fill='#e8a317' fill-opacity='0.8'/>"
                             "<path d='M8 24 L15 5 L22 24 Z' fill='#1b3a6b'/>"
                             "<rect x='30' y='0' width='10' height='30' fill='#20a040'/></svg>");
}

// Works on a copy, so the caller's source stays unmarked and can still be compared with the result
// or stamped again.
QImage stamped(const QImage& source, Font& font, const WatermarkRequest& request)
{
    auto result = stamp_watermark(source.copy(), font, request, {});
    if (!result)
        qFatal("%s", result.error().c_str());
    return std::move(*result);
}

// Straight-alpha over of one pixel in exact 64-bit arithmetic, halves up.
void over(std::uint8_t* pixel, const std::uint8_t* source)
{
    const std::int64_t a = source[3];
    // Besides saving work, this keeps den above zero: with both alphas at 0 the division below
    // would have no divisor.
    if (a == 0)
        return;
    const std::int64_t d = pixel[3];
    // This is 255 times the resulting alpha. Over an opaque pixel (d = 255) a source alpha of 128
    // gives 255 * 128 + 255 * 127 = 65025, which is 255 * 255: the pixel stays opaque.
    const std::int64_t den = 255 * a + d * (255 - a);
    for (int c = 0; c < 3; ++c) {
        // Each colour counts by its own alpha, and the old one also by what the source lets
        // through. Source 200 at alpha 128 over an opaque 100 gives 9766500, and divided by 65025
        // that is 150.2, stored as 150.
        const std::int64_t num = 255 * a * source[c] + std::int64_t(pixel[c]) * d * (255 - a);
        pixel[c] = static_cast<std::uint8_t>((2 * num + den) / (2 * den));
    }
    // Divides den by 255 with the same rounding of halves. The old alpha was read into d before
    // the loop, so the colours do not depend on when this is written.
    pixel[3] = static_cast<std::uint8_t>((2 * den + 255) / 510);
}

// An RGBA layer of any size, transparent.
struct Layer {
    int width = 0;
    int height = 0;
    // Four bytes a pixel in the order R, G, B, A with straight alpha, rows packed without padding.
    // The zeros make a fresh layer fully clear.
    std::vector<std::uint8_t> rgba;
    Layer(int w, int h)
        : width(w)
        , height(h)
        , rgba(std::size_t(w) * std::size_t(h) * 4, 0)
    {
    }
    // Does not check its arguments: draw_copy clips before it calls, and composited relies on a
    // layer at least as large as the picture.
    std::uint8_t* at(int x, int y) { return rgba.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
};

// One copy of the mark drawn onto the whole layer from its parts, its top-left at (x, y): the
// logo's pixels with their alpha times the transparency, then each text layer over them.
void draw_copy(Layer& layer, Font& font, const QString& text, const MarkInks& inks, const QImage& logo,
    int transparency, const MarkGeometry& geometry, int x, int y)
{
    for (int j = 0; j < logo.height(); ++j)
        for (int i = 0; i < logo.width(); ++i) {
            const int lx = x + geometry.logo_x + i;
            const int ly = y + geometry.logo_y + j;
            // A copy may start left of the layer or run past its right or lower edge, as tiled
            // ones do; only the pixels inside are drawn.
            if (lx < 0 || ly < 0 || lx >= layer.width || ly >= layer.height)
                continue;
            const uchar* from = logo.constScanLine(j) + 4 * i;
            // The colours stay unscaled because over expects straight alpha. At a transparency of
            // 200 a logo alpha of 255 becomes 200, and 128 becomes 100 (from 100.39).
            const std::uint8_t source[4]
                = { from[0], from[1], from[2], std::uint8_t(std::lround(from[3] * transparency / 255.0 + 1e-9)) };
            over(layer.at(lx, ly), source);
        }
    if (!geometry.has_text)
        return;
    // The colours are listed from the bottom layer to the top: shadow, outline, fill. Mask k is
    // painted with colour k, so this list must have the order and number of layers that
    // draw_styled_text fills.
    std::vector<Rgba> colors;
    if (inks.shadow_on)
        colors.push_back(inks.shadow);
    if (inks.outline_width > 0)
        colors.push_back(inks.outline);
    colors.push_back(inks.fill);
    // Every mask has the size of the whole layer, so the text is placed in layer coordinates with
    // no offsets to convert. That is slow, but leaves little to go wrong in a reference.
    std::vector<AlphaMask> masks(colors.size(), AlphaMask(layer.width, layer.height));
    draw_styled_text(masks, font, text, x + geometry.text_x, y + geometry.text_y, font.ascender() + 4, inks);
    // One mask is blended completely before the next, so the fill of any letter lies over the
    // outline of its neighbours. The mask value is the final alpha here: the inks went into
    // draw_styled_text, and colors[k].a is not applied again.
    for (std::size_t k = 0; k < masks.size(); ++k)
        for (int ly = 0; ly < layer.height; ++ly)
            for (int lx = 0; lx < layer.width; ++lx) {
                const std::uint8_t a = masks[k].row(ly)[std::size_t(lx)];
                const std::uint8_t source[4] = { colors[k].r, colors[k].g, colors[k].b, a };
                over(layer.at(lx, ly), source);
            }
}

// Takes the picture by value, and writing through scanLine detaches it, so the caller's image
// keeps its pixels. The conversion comes first because over needs four straight-alpha bytes in R,
// G, B, A order.
QImage composited(QImage picture, Layer& layer)
{
    picture = to_straight_rgba(std::move(picture));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            over(picture.scanLine(y) + 4 * x, layer.at(x, y));
    return picture;
}

enum class Logos { Png, Webp, Svg };

} // namespace

// Lets the enum travel through addColumn and QFETCH. The macro has to stand at global scope, so it
// comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Logos)
Q_DECLARE_METATYPE(quillora::Layout)

class LogoTest : public QObject {
    Q_OBJECT

private slots:
    // The mark's parts stand where they are said to: the logo left of the text with half a
    // text height between, its middle on the middle of the text's lines.
    void logo_stands_left_of_the_text_on_its_middle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << "Ana Lima" << 1;
        QTest::newRow("three lines: the block's middle") << "Ana\nLima\n2026" << 3;
    }
    void logo_stands_left_of_the_text_on_its_middle()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        Font font = asset_font("arial.ttf", 40);
        const MarkGeometry geometry = mark_geometry(font, text, MarkInks {}, QSize(90, 80));
        QVERIFY(geometry.has_text);
        // The logo is 90 wide, so logo_x + 90 is its right edge; half of the font size 40 is the
        // gap of 20.
        QCOMPARE(geometry.text_x - (geometry.logo_x + 90), 20);
        // The block is one line's ascender and descender high, plus a step of ascender + 4 for
        // each further line. Three lines therefore have two steps, and half of the total is the
        // middle.
        const double text_middle
            = geometry.text_y + ((lines - 1) * (font.ascender() + 4) + font.ascender() + font.descender()) / 2.0;
        // The logo is 80 high, so its middle lies 40 below its top. Positions are whole pixels, so
        // the two middles may differ by half a pixel.
        QVERIFY(std::abs(text_middle - (geometry.logo_y + 40.0)) <= 0.5);
        QVERIFY(geometry.width > geometry.text_x && geometry.height >= geometry.logo_y + 80);

        // Without text the mark is just the logo: no gap and no room for a line may be left in its
        // size.
        const MarkGeometry alone = mark_geometry(font, QString(), MarkInks {}, QSize(90, 80));
        QVERIFY(!alone.has_text);
        QCOMPARE(QSize(alone.width, alone.height), QSize(90, 80));
    }

    // The stamp against a whole layer built the plain way: every copy's logo and text layers
    // drawn onto a layer of the picture's size (single) or the pattern's (tiled), turned and
    // cropped pixel by pixel, composited in exact arithmetic.
    void stamp_matches_whole_layer_reference_data()
    {
        QTest::addColumn<Logos>("kind");
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<bool>("styled");
        // Rows with a single mark keep rotation at 0, because the reference draws that layout
        // straight onto the picture and does not turn it.
        QTest::newRow("png alone, single, bottom-right")
            << Logos::Png << Layout::Single << QString() << 0 << false << false;
        QTest::newRow("svg beside text, single, bottom-right")
            << Logos::Svg << Layout::Single << "© Ana" << 0 << false << true;
        QTest::newRow("png beside two lines, single")
            << Logos::Png << Layout::Single << "Ana\nLima" << 0 << false << false;
        QTest::newRow("png beside styled text, tiled at 0")
            << Logos::Png << Layout::Tiled << "Ana" << 0 << false << true;
        QTest::newRow("webp alone, tiled at 45") << Logos::Webp << Layout::Tiled << QString() << 45 << false << false;
        QTest::newRow("svg alone, tiled at 30") << Logos::Svg << Layout::Tiled << QString() << 30 << false << false;
        QTest::newRow("png beside text, tiled at 90") << Logos::Png << Layout::Tiled << "Lima" << 90 << false << false;
        // The only row with cover on, and so the only one whose reference layer takes its size
        // from the grid.
        QTest::newRow("svg beside text, covering at 30")
            << Logos::Svg << Layout::Tiled << "© Ana" << 30 << true << true;
    }
    void stamp_matches_whole_layer_reference()
    {
        QFETCH(Logos, kind);
        QFETCH(Layout, layout);
        QFETCH(QString, text);
        QFETCH(int, rotation);
        QFETCH(bool, cover);
        QFETCH(bool, styled);
        const int width = 170;
        const int height = 110;
        const QImage source = reference::test_picture(width, height, 7);
        WatermarkRequest request { .text = text, .font_size = 16, .rotation = rotation, .transparency = 200 };
        request.layout = layout;
        request.logo = logo_from(kind == Logos::Png ? png_with_alpha()
                : kind == Logos::Webp               ? webp_with_alpha()
                                                    : svg_drawing());
        request.logo_size = { 24, false };
        request.cover.on = cover;
        // The margin of 5 is the same number that the reference subtracts from the lower right
        // corner; change both together.
        if (layout == Layout::Single)
            request.placement = { Anchor::BottomRight, 5, false, Fit::Clip };
        if (styled) {
            request.style.color = Rgba { 250, 200, 40, 255 };
            request.style.outline = { 1, Rgba { 10, 20, 120, 255 } };
        }
        // The reference gets a Font of its own further down, so neither drawing can lean on state
        // that the other left behind.
        Font font = asset_font("arial.ttf", 16);
        const QImage fast = stamped(source, font, request);

        // The reference, from the parts.
        Font slow_font = asset_font("arial.ttf", 16);
        // The inks carry the transparency for the text, while draw_copy applies it to the logo
        // itself. Passing it in both places keeps the two parts of the mark equally strong.
        MarkInks inks = mark_inks(request.style, request.transparency, request.style.color);
        // The reference takes the logo's pixels from Logo::render, so losses in the WebP or the
        // way a drawing is rasterised do not count as differences. What is compared is placing,
        // turning and blending.
        const QImage logo = *request.logo->render(24);
        QCOMPARE(logo.height(), 24);
        // The fixture's alpha came through: clear and solid pixels both.
        bool clear = false;
        bool solid = false;
        for (int y = 0; y < logo.height(); ++y)
            for (int x = 0; x < logo.width(); ++x) {
                clear = clear || logo.constScanLine(y)[4 * x + 3] == 0;
                solid = solid || logo.constScanLine(y)[4 * x + 3] == 255;
            }
        // A logo that was solid or clear throughout would let mistakes in the handling of alpha
        // pass unseen.
        QVERIFY(clear && solid);
        Layer picture_layer(width, height);
        if (layout == Layout::Single) {
            const MarkGeometry geometry = mark_geometry(slow_font, text, inks, logo.size());
            // The mark's whole box, not just the logo, ends 5 pixels before the picture's edges:
            // its left is 170 - 5 - geometry.width and its top 110 - 5 - geometry.height.
            draw_copy(picture_layer, slow_font, text, inks, logo, request.transparency, geometry,
                width - 5 - geometry.width, height - 5 - geometry.height);
        } else {
            // The whole layer is turned after drawing, shadows included, so the shadow's offset is
            // changed for that turn first. This has to come before mark_geometry, which measures
            // the mark from the same inks.
            const Offset shadow = turned_offset(rotation, inks.shadow_dx, inks.shadow_dy);
            inks.shadow_dx = shadow.dx;
            inks.shadow_dy = shadow.dy;
            const MarkGeometry geometry = mark_geometry(slow_font, text, inks, logo.size());
            const CoverGrid grid
                = cover_grid(width, height, rotation, TextBox { 0, 0, geometry.width, geometry.height },
                    slow_font.ascender() + slow_font.descender(), request.cover);
            // Without cover the layer is twice the picture each way, here 340 x 220. The grid is
            // still needed in that case for its steps between copies.
            const int layer_width = cover ? grid.layer_width : 2 * width;
            const int layer_height = cover ? grid.layer_height : 2 * height;
            Layer layer(layer_width, layer_height);
            // Odd rows start half a step to the left. With an advance of 100, even rows have
            // copies at 0, 100, 200 and odd ones at -50, 50, 150, so their left end is filled too.
            // Both steps must be positive or these loops would not end.
            for (int r = 0; r * grid.row_step < layer_height; ++r)
                for (int x = r % 2 == 0 ? 0 : -grid.advance / 2; x < layer_width; x += grid.advance)
                    draw_copy(layer, slow_font, text, inks, logo, request.transparency, geometry, x, r * grid.row_step);
            const CosSin turn = turn_cos_sin(rotation);
            // Goes from each picture pixel back to the layer pixel it shows. Going the other way
            // could leave holes, as turned layer pixels do not land on every picture pixel.
            for (int py = 0; py < height; ++py)
                for (int px = 0; px < width; ++px) {
                    // The distance from the pixel's centre to the picture's centre: for a width of
                    // 170 it runs from -84.5 at px = 0 to 84.5 at px = 169.
                    const double dx = (px + width / 2) + 0.5 - width;
                    const double dy = (py + height / 2) + 0.5 - height;
                    // Adds the layer's middle and takes the pixel that holds the point, with no
                    // smoothing between neighbours. Untured, the 340 x 220 layer gives 170 - 84.5
                    // = 85.5 for px = 0, so column 85, and likewise row 55 for py = 0: the middle
                    // of the layer is shown.
                    const double sx = std::floor(layer_width / 2 + dx * turn.cos - dy * turn.sin);
                    const double sy = std::floor(layer_height / 2 + dx * turn.sin + dy * turn.cos);
                    // A point outside the layer has nothing to copy, and its picture pixel stays
                    // clear.
                    if (sx < 0 || sy < 0 || sx >= layer_width || sy >= layer_height)
                        continue;
                    std::memcpy(picture_layer.at(px, py), layer.at(int(sx), int(sy)), 4);
                }
        }
        const QImage slow = composited(source, picture_layer);
        QVERIFY(fast != to_straight_rgba(source.copy())); // something was drawn
        QCOMPARE(fast.format(), QImage::Format_RGBA8888);
        // Compares without tolerance, so one step of rounding in one channel already fails the
        // row.
        QCOMPARE(fast, slow);
    }

    // A drawing is rendered at the size stamped: an edge of a 4-unit viewBox stays one step
    // at 200 pixels, where a small raster scaled up would spread it over many.
    void drawing_stays_sharp_at_a_large_size()
    {
        // At a height of 200 the edge falls at 1.5 / 4 * 200 = 75, exactly between two pixels, so
        // a true rendering needs no grey there.
        const QByteArray svg = QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'>"
                                                 "<rect x='0' y='0' width='1.5' height='4' fill='#000'/></svg>");
        QImage small(4, 4, QImage::Format_ARGB32);
        small.fill(Qt::transparent);
        // The painter is a temporary that ends with this statement, so it has let go of the image
        // before the image is saved.
        QPainter(&small).fillRect(QRectF(0, 0, 1.5, 4), Qt::black);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");

        QImage source(400, 300, QImage::Format_RGB32);
        source.fill(qRgb(255, 255, 255));
        Font font = asset_font("arial.ttf", 20);
        WatermarkRequest request { .text = QString(), .font_size = 20, .transparency = 255, .layout = Layout::Single };
        request.placement = { Anchor::Center, 0, false, Fit::Clip };
        request.logo_size = { 200, false };
        // Changes only the logo in the shared request, so the two counts differ by nothing but the
        // kind of logo.
        const auto greys_across = [&](const QByteArray& bytes) {
            request.logo = logo_from(bytes);
            const QImage result = stamped(source, font, request);
            int between = 0;
            for (int x = 0; x < 400; ++x) {
                // Row 150 runs through the middle of the centred logo. The picture is white and
                // the logo black, so a red value from 9 to 246 is a blend of the two, and
                // near-black and near-white are let through.
                const int v = qRed(result.pixel(x, 150));
                between += v > 8 && v < 247 ? 1 : 0;
            }
            return between;
        };
        QVERIFY(greys_across(svg) <= 2);
        // Each pixel of the 4 x 4 raster becomes 50 wide, so smoothing spreads its edge over many
        // columns.
        QVERIFY(greys_across(png) >= 10); // the measure tells a scaled raster apart
    }

    // Tiled copies of the mark reach every part of the picture, at any angle.
    void tiling_covers_the_picture_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QString>("text");
        QTest::newRow("window's layer, 0") << 0 << false << QString();
        QTest::newRow("window's layer, 45, beside text") << 45 << false << "Ana";
        QTest::newRow("covering, 30, wide picture") << 30 << true << QString();
        QTest::newRow("covering, 135, beside text") << 135 << true << "Ana Lima";
    }
    void tiling_covers_the_picture()
    {
        QFETCH(int, rotation);
        QFETCH(bool, cover);
        QFETCH(QString, text);
        // Covering is tried on a picture much wider than high, where a turned layer has the most
        // trouble reaching the ends; the other rows use a square.
        const int width = cover ? 640 : 400;
        const int height = cover ? 200 : 400;
        QImage source(width, height, QImage::Format_RGB32);
        source.fill(qRgb(30, 60, 90));
        Font font = asset_font("arial.ttf", 14);
        WatermarkRequest request { .text = text, .font_size = 14, .rotation = rotation, .transparency = 255 };
        request.cover.on = cover;
        request.logo = logo_from(svg_drawing());
        const QImage result = stamped(source, font, request);
        const QImage before = to_straight_rgba(source.copy());
        const int cell = 80;
        // Goes through whole cells only: 5 x 5 of them in the square picture and 8 x 2 in the wide
        // one. One changed pixel is enough for a cell to count as reached.
        for (int cy = 0; cy + cell <= height; cy += cell)
            for (int cx = 0; cx + cell <= width; cx += cell) {
                bool inked = false;
                for (int y = cy; y < cy + cell && !inked; ++y)
                    for (int x = cx; x < cx + cell && !inked; ++x)
                        inked = result.pixel(x, y) != before.pixel(x, y);
                QVERIFY2(inked, qPrintable(QString("bare cell at %1,%2").arg(cx).arg(cy)));
            }
    }

    // Bands of any height get the rows of the whole picture.
    void bands_match_the_whole_picture_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::newRow("single") << Layout::Single;
        QTest::newRow("tiled") << Layout::Tiled;
    }
    void bands_match_the_whole_picture()
    {
        QFETCH(Layout, layout);
        // The height of 97 divides by neither 7 nor 64, so the last band is a short one: 6 rows
        // after thirteen bands of 7, and 33 rows after one of 64.
        const QImage source = reference::test_picture(150, 97, 3);
        WatermarkRequest request { .text = QStringLiteral("Ana"), .font_size = 18, .rotation = 20 };
        request.layout = layout;
        request.placement = { Anchor::Center, 0, false, Fit::Shrink };
        request.logo = logo_from(png_with_alpha());
        Font font = asset_font("arial.ttf", 18);
        const QImage whole = stamped(source, font, request);
        // Prepared once and used for all three band heights, so stamping one band must not change
        // what a later one gets.
        auto stamp = BandStamp::prepare(source.size(), font, request, {});
        QVERIFY(stamp);
        for (const int band_height : { 1, 7, 64 }) {
            QImage pieces(source.size(), QImage::Format_RGBA8888);
            for (int y0 = 0; y0 < source.height(); y0 += band_height) {
                QImage band = source.copy(0, y0, source.width(), std::min(band_height, source.height() - y0));
                // The stamp sees only the band, so y0 has to tell it which picture row the band
                // starts at.
                QVERIFY(stamp->stamp(band, y0));
                // The rows are copied as raw bytes, so the stamped band has to be in the RGBA8888
                // order of pieces for the comparison to hold.
                for (int y = 0; y < band.height(); ++y)
                    std::memcpy(pieces.scanLine(y0 + y), band.constScanLine(y), std::size_t(band.width()) * 4);
            }
            QCOMPARE(pieces, whole);
        }
    }

    // Fit shrink lowers the logo (and the text) until the mark fits inside the margins.
    void shrink_lowers_the_logo()
    {
        QImage source(300, 200, QImage::Format_RGB32);
        source.fill(qRgb(0, 0, 0));
        Font font = asset_font("arial.ttf", 30);
        WatermarkRequest request { .text = QStringLiteral("Ana Lima"), .font_size = 30, .transparency = 255 };
        request.layout = Layout::Single;
        // The margin of 10 leaves 280 x 180. The logo's 180 would just fit in height, but at 40:30
        // it is 240 wide, and with a gap of 15 only 25 pixels remain for the text, so the mark has
        // to shrink.
        request.placement = { Anchor::BottomRight, 10, false, Fit::Shrink };
        request.logo = logo_from(svg_drawing());
        request.logo_size = { 180, false };
        const QImage result = stamped(source, font, request);
        // Starts as a null rectangle, which a union ignores, and grows to the box around every
        // pixel that is no longer black.
        QRect inked;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                if (result.pixel(x, y) != qRgb(0, 0, 0))
                    inked |= QRect(x, y, 1, 1);
        QVERIFY(!inked.isEmpty());
        QVERIFY2(QRect(10, 10, 280, 180).contains(inked),
            qPrintable(QString("%1,%2 %3x%4").arg(inked.x()).arg(inked.y()).arg(inked.width()).arg(inked.height())));
    }

    // What is not a logo is refused with words, before any picture is read.
    void bad_logos_are_refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("hello, no picture here\n");
        QTest::newRow("svg that does not parse") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
        QTest::newRow("svg without a size") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
        // The first 60 bytes still hold the PNG signature and the header chunk (33 bytes
        // together), so the data looks like a PNG with a size, but its pixels are cut off.
        QTest::newRow("truncated png") << png_with_alpha().left(60);
        QTest::newRow("empty") << QByteArray();
    }
    void bad_logos_are_refused()
    {
        QFETCH(QByteArray, bytes);
        const auto logo = Logo::from_bytes(bytes);
        QVERIFY(!logo);
        QVERIFY(!logo.error().empty());
    }
};

// Runs on QCoreApplication and so needs no display; the tests must keep to QImage and painting on
// images, without widgets or pixmaps.
QTEST_GUILESS_MAIN(LogoTest)
#include "test_logo.moc"
