/*
 * Checks the watermark code in steps, from colour parsing, ink choice, sizes and anchors up to
 * whole stamped pictures. The small rules are held to worked numbers, and the drawn styles byte
 * for byte to a slow reference that paints one whole-picture layer for each ink and composites the
 * layers in order. Coverage is judged by comparing a stamped picture with its source and looking
 * for squares without a changed pixel. Each slot ending in _data fills the rows that the slot of
 * the same name fetches, so columns and fetches must agree in name and type. The slots share no
 * state: each opens its own font and makes its own pictures.
 */
#include "tiled_reference.h"
#include "support/asset_font.h"
#include "support/stamped.h"
#include "watermark/blur.h"
#include "watermark/color.h"
#include "watermark/draw_text.h"
#include "watermark/estimate.h"
#include "watermark/placement.h"
#include "watermark/single_layout.h"
#include "watermark/stamp.h"
#include "watermark/styled_text.h"
#include "watermark/tiled_layout.h"
#include "watermark/turn.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace quillora;
using quillora::testing::asset_font;
using quillora::testing::stamped;

// Needed for Anchor to travel through a test row as a QVariant, and valid only at global scope.
Q_DECLARE_METATYPE(quillora::Anchor)

namespace {

// The box of the pixels that differ between two pictures of one size.
QRect changed_box(const QImage& a, const QImage& b)
{
    // Starts as a null rectangle, and uniting with a null one gives the other, so the first
    // differing pixel sets the box. Equal pictures return it still null. Both are read through
    // pixel(), so their formats may differ, but b must be at least as large as a.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The planes composited the slow way: each a whole-picture layer, in ink order.
QImage composited_planes(QImage picture, const std::vector<AlphaMask>& planes, const std::vector<Rgba>& inks)
{
    // The rows are handed on as raw bytes, four to a pixel, so the picture must be in the straight
    // RGBA format before the first one is taken.
    picture = to_straight_rgba(std::move(picture));
    // The planes form the outer loop: a whole plane is laid down before the next goes over it, so
    // a later ink covers an earlier one. Planes and inks are paired by index and must be equally
    // many.
    for (std::size_t k = 0; k < planes.size(); ++k)
        for (int y = 0; y < picture.height(); ++y)
            composite_ink_row(
                std::span(picture.scanLine(y), std::size_t(picture.width()) * 4), planes[k].row(y), inks[k]);
    return picture;
}

// Where a square of the given side holds no pixel that differs between the pictures (same
// size, 32-bit), or an empty text when every such square holds one.
QString bare_square(const QImage& before, const QImage& after, int side)
{
    const int width = before.width();
    const int height = before.height();
    // Summed-area table of the inked pixels.
    std::vector<int> sums(std::size_t(width + 1) * std::size_t(height + 1), 0);
    // Entry (x, y) counts the changed pixels left of column x and above row y. The table is one
    // wider and one taller than the picture, so its first row and column stay 0 and the sums below
    // need no special case at the edges.
    const auto at
        = [&](int x, int y) -> int& { return sums[std::size_t(y) * std::size_t(width + 1) + std::size_t(x)]; };
    // Fills the table from the top left, since each entry needs its left, upper and upper-left
    // neighbours. The upper-left part lies in both of the others and is taken off once.
    for (int y = 0; y < height; ++y) {
        // Whole 32-bit pixels are compared only for equality, so their channel order does not
        // matter, but both pictures must use the same one.
        const auto* line = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        for (int x = 0; x < width; ++x)
            at(x + 1, y + 1) = at(x, y + 1) + at(x + 1, y) - at(x, y) + (line[x] != was[x] ? 1 : 0);
    }
    // The count inside a square comes from its four corners, so the cost does not grow with the
    // side. For side 40 at (0, 0) it is at(40, 40) alone, the other three being 0. The limits keep
    // every square wholly inside the picture; a side longer than the picture tests none.
    for (int y = 0; y + side <= height; ++y)
        for (int x = 0; x + side <= width; ++x)
            if (at(x + side, y + side) - at(x, y + side) - at(x + side, y) + at(x, y) == 0)
                return QString("bare %1-pixel square at (%2, %3)").arg(side).arg(x).arg(y);
    return {};
}

// Holds the colours, lengths and transparency of 230 that single_styles_match_whole_layers writes
// out again in its request; a change here has to be made there too.
MarkInks styled_inks()
{
    MarkStyle style;
    style.color = Rgba { 250, 200, 40, 255 };
    style.outline = { 2, Rgba { 10, 20, 120, 255 } };
    style.shadow = { true, 3, 4, 5, Rgba { 0, 0, 0, 200 } };
    return mark_inks(style, 230, style.color);
}

} // namespace

// The order of the slots does not matter, as none leaves anything behind for the next.
class MarksTest : public QObject {
    Q_OBJECT

private slots:
    void colours_parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // The expected colour is packed as red, green, blue, alpha from the top byte down. Values
        // from 0x80000000 up do not fit an int, hence the casts.
        QTest::addColumn<int>("rgba");
        QTest::newRow("#rrggbb") << "#1a2B3c" << true << 0x1a2b3cff;
        QTest::newRow("#rrggbbaa: alpha last") << "#ff000080" << true << int(0xff000080);
        QTest::newRow("SVG name") << "navy" << true << 0x000080ff;
        QTest::newRow("name in any case") << "DarkOrange" << true << int(0xff8c00ff);
        QTest::newRow("grey spelt both ways") << "lightgrey" << true << int(0xd3d3d3ff);
        // The digits f, A and 0 become ff, aa and 00, and a missing alpha counts as ff.
        QTest::newRow("#rgb: each digit twice") << "#fA0" << true << int(0xffaa00ff);
        QTest::newRow("#rgba") << "#0008" << true << 0x00000088;
        QTest::newRow("five digits") << "#12345" << false << 0;
        QTest::newRow("rgb()") << "rgb(26, 43, 60)" << true << 0x1a2b3cff;
        // Half of 255 is 127.5, which has to round up to 128, or 0x80.
        QTest::newRow("rgba() with alpha 0 to 1") << "rgba(255,0,0,0.5)" << true << int(0xff000080);
        QTest::newRow("rgb() in percent, blanks, / alpha") << "rgb(100% 0% 0% / 50%)" << true << int(0xff000080);
        QTest::newRow("rgb() above 255") << "rgb(256, 0, 0)" << false << 0;
        QTest::newRow("rgb() of two") << "rgb(1, 2)" << false << 0;
        QTest::newRow("rgb() not closed") << "rgb(1, 2, 3" << false << 0;
        QTest::newRow("rgb() negative") << "rgb(-1, 2, 3)" << false << 0;
        QTest::newRow("CSS Color 4 name") << "RebeccaPurple" << true << 0x663399ff;
        QTest::newRow("seven digits") << "#1234567" << false << 0;
        QTest::newRow("not hex") << "#gg0000" << false << 0;
        QTest::newRow("unknown name") << "blurple" << false << 0;
        QTest::newRow("transparent is no ink") << "transparent" << false << 0;
        QTest::newRow("name with a blank") << "dark red" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }
    void colours_parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, rgba);
        const std::string utf8 = text.toStdString();
        const auto color = parse_color(utf8);
        QCOMPARE(color.has_value(), valid);
        // For a text that must fail there is no colour to look at, and reading the empty optional
        // would be undefined.
        if (valid) {
            // Each shift brings one byte to the bottom, and the conversion to std::uint8_t drops
            // the bits above it.
            const auto packed = static_cast<unsigned>(rgba);
            QCOMPARE(*color,
                (Rgba { std::uint8_t(packed >> 24), std::uint8_t(packed >> 16), std::uint8_t(packed >> 8),
                    std::uint8_t(packed) }));
        }
    }

    // The rows at 140 and 141 pin the switch between the two inks from both sides; the others only
    // show which ink belongs to which end.
    void contrast_rule_data()
    {
        QTest::addColumn<int>("grey");
        QTest::addColumn<bool>("white");
        QTest::newRow("black picture: white ink") << 0 << true;
        QTest::newRow("mid grey 128: white") << 128 << true;
        QTest::newRow("140 just below the midpoint: white") << 140 << true;
        QTest::newRow("141 just above: near-black") << 141 << false;
        QTest::newRow("snow: near-black") << 240 << false;
    }
    void contrast_rule()
    {
        QFETCH(int, grey);
        QFETCH(bool, white);
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(qRgb(grey, grey, grey));
        // An empty rectangle stands for the whole picture. For a grey the three luma weights add
        // up to 1, so the mean is the grey value itself.
        QCOMPARE(mean_luma(picture, {}), double(grey));
        QCOMPARE(contrast_ink(mean_luma(picture, {})) == kWhite, white);
    }

    void luma_is_rec709_of_the_area()
    {
        // The left half is black and the right half pure green, so only the green weight counts:
        // 0.7152 × 255 is 182.376 over the right half, 0 over the left and 91.188 over both.
        QImage picture(100, 50, QImage::Format_RGB32);
        picture.fill(qRgb(0, 0, 0));
        for (int y = 0; y < 50; ++y)
            for (int x = 50; x < 100; ++x)
                picture.setPixel(x, y, qRgb(0, 255, 0));
        QCOMPARE(mean_luma(picture, QRect(50, 0, 50, 50)), 0.7152 * 255);
        QCOMPARE(mean_luma(picture, QRect(0, 0, 50, 50)), 0.0);
        // The mean over both halves is compared with a small tolerance, as summing the pixels may
        // leave a rounding error.
        QVERIFY(std::abs(mean_luma(picture, {}) - 0.7152 * 255 / 2) < 1e-9);
    }

    void ink_alpha_combines_colour_and_transparency_data()
    {
        QTest::addColumn<int>("colour_alpha");
        QTest::addColumn<int>("transparency");
        QTest::addColumn<int>("ink");
        QTest::newRow("opaque colour keeps the transparency") << 255 << 128 << 128;
        QTest::newRow("solid text keeps the colour's alpha") << 128 << 255 << 128;
        // 128 × 128 / 255 is 64.25, which gives 64.
        QTest::newRow("half of half, rounded") << 128 << 128 << 64;
        QTest::newRow("invisible") << 255 << 0 << 0;
    }
    void ink_alpha_combines_colour_and_transparency()
    {
        QFETCH(int, colour_alpha);
        QFETCH(int, transparency);
        QFETCH(int, ink);
        QCOMPARE(int(ink_alpha(Rgba { 1, 2, 3, std::uint8_t(colour_alpha) }, transparency)), ink);
    }

    void relative_size_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("size");
        // 4% of 3648 is 145.92, rounded to 146. The larger 5472 plays no part.
        QTest::newRow("4% of a 20 MP picture's 3648") << 5472 << 3648 << 4.0 << 146;
        QTest::newRow("shorter side is the height or the width") << 1920 << 2560 << 4.0 << 77;
        QTest::newRow("half rounds up: 2.5% of 1500 = 37.5") << 2000 << 1500 << 2.5 << 38;
        // 4% of 240 is 9.6, under the lower limit.
        QTest::newRow("small picture held at 20") << 320 << 240 << 4.0 << 20;
        QTest::newRow("large share past the window's 200") << 6000 << 4000 << 10.0 << 400;
        QTest::newRow("the whole shorter side at most") << 300 << 240 << 100.0 << 240;
    }
    void relative_size()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, percent);
        QFETCH(int, size);
        // Called without a side, which has to mean the shorter one: 1920 × 2560 expects 4% of
        // 1920, that is 76.8, so 77.
        QCOMPARE(relative_font_size(width, height, percent), size);
    }

    void anchor_points_data()
    {
        // A right or bottom anchor takes off both margin and box, 1000 - 10 - 100 = 890 and 600 -
        // 10 - 40 = 550. A middle one halves what is left over, (1000 - 100) / 2 = 450 and (600 -
        // 40) / 2 = 280, without the margin.
        QTest::addColumn<Anchor>("anchor");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        // A 100 × 40 box on 1000 × 600 with a margin of 10.
        QTest::newRow("top-left") << Anchor::TopLeft << 10 << 10;
        QTest::newRow("top") << Anchor::Top << 450 << 10;
        QTest::newRow("top-right") << Anchor::TopRight << 890 << 10;
        QTest::newRow("left") << Anchor::Left << 10 << 280;
        QTest::newRow("center") << Anchor::Center << 450 << 280;
        QTest::newRow("right") << Anchor::Right << 890 << 280;
        QTest::newRow("bottom-left") << Anchor::BottomLeft << 10 << 550;
        QTest::newRow("bottom") << Anchor::Bottom << 450 << 550;
        QTest::newRow("bottom-right") << Anchor::BottomRight << 890 << 550;
    }
    void anchor_points()
    {
        QFETCH(Anchor, anchor);
        QFETCH(int, left);
        QFETCH(int, top);
        // The box starts 3 right of and 7 below the anchor, as ink does.
        const TextBox box { 3, 7, 103, 47 };
        // The origin is the point the box is measured from, not its corner. For the top left it is
        // (7, 3), and adding the box's own start gives the expected (10, 10); an origin that
        // ignored that start would be off by 3 and 7.
        const Origin origin = anchored_origin(1000, 600, box, anchor, 10);
        QCOMPARE(origin.x + box.x0, left);
        QCOMPARE(origin.y + box.y0, top);
    }

    void margins_and_fit_data()
    {
        QTest::addColumn<double>("margin");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<int>("pixels");
        QTest::newRow("pixels as given") << 12.0 << false << 12;
        QTest::newRow("2% of the shorter side 600") << 2.0 << true << 12;
        // Half of the shorter side 600 is the limit, so 900 comes back as 300.
        QTest::newRow("never past the middle") << 900.0 << false << 300;
    }
    void margins_and_fit()
    {
        QFETCH(double, margin);
        QFETCH(bool, relative);
        QFETCH(int, pixels);
        Placement placement;
        placement.margin = margin;
        placement.margin_relative = relative;
        QCOMPARE(margin_pixels(placement, 1000, 600), pixels);
        // A box that fills the space between the margins to the last pixel still fits; for a
        // margin of 300 that box is 400 wide and 0 high. One pixel more in width must fail, as the
        // next line checks.
        QVERIFY(fits_inside(1000, 600, TextBox { 0, 0, 1000 - 2 * pixels, 600 - 2 * pixels }, pixels));
        QVERIFY(!fits_inside(1000, 600, TextBox { 0, 0, 1001 - 2 * pixels, 10 }, pixels));
    }

    // The blur stays close to a Gaussian of σ = radius / 2 and keeps the ink: within two levels
    // for the small radii, which use the true kernel, and within twelve for the three boxes.
    void blur_is_close_to_a_gaussian_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("radius 1") << 1 << 2.0;
        QTest::newRow("radius 2") << 2 << 2.0;
        QTest::newRow("radius 3") << 3 << 2.0;
        QTest::newRow("radius 4") << 4 << 12.0;
        QTest::newRow("radius 6") << 6 << 12.0;
        QTest::newRow("radius 15") << 15 << 12.0;
    }
    void blur_is_close_to_a_gaussian()
    {
        QFETCH(int, radius);
        QFETCH(double, tolerance);
        LineRaster square;
        // A solid square of 24 × 24 at full coverage has a blur that can be written down exactly,
        // which gives every pixel a value to compare with.
        square.width = square.height = 24;
        square.coverage.assign(24 * 24, 255);
        const LineRaster soft = blurred(square, radius);
        // The blur spreads ink past the edges, so the result grows by the reach on both sides;
        // left and top then say where it starts relative to the square.
        const int reach = blur_reach(radius);
        QCOMPARE(soft.width, 24 + 2 * reach);
        const double sigma = radius / 2.0;
        // The exact blur of a box edge is a product of two error-function steps.
        const auto step = [&](double t) {
            return 0.5
                * (std::erf((t + 12) / (sigma * std::sqrt(2.0))) - std::erf((t - 12) / (sigma * std::sqrt(2.0))));
        };
        double worst = 0;
        double mass = 0;
        for (int r = 0; r < soft.height; ++r)
            for (int c = 0; c < soft.width; ++c) {
                // Takes the centre of the pixel, measured from the centre of the square: source
                // column 0 lies at 0.5 - 12 = -11.5. Without the half pixel the exact curve would
                // be shifted against the raster and the error would grow.
                const double x = c + soft.left + 0.5 - 12;
                const double y = r + soft.top + 0.5 - 12;
                const double want = 255 * step(x) * step(y);
                const double got = soft.coverage[std::size_t(r) * std::size_t(soft.width) + std::size_t(c)];
                worst = std::max(worst, std::abs(got - want));
                // The sum over all pixels shows whether ink was lost, which small errors of one
                // sign could hide from the worst-pixel check. It may drift by less than 2 percent.
                mass += got;
            }
        QVERIFY2(worst <= tolerance, qPrintable(QString::number(worst)));
        QVERIFY(std::abs(mass - 255.0 * 24 * 24) / (255.0 * 24 * 24) < 0.02);
    }

    // Spelling the defaults out (white as a colour, the alpha split between colour and
    // transparency, the default place) gives today's bytes.
    void defaults_spelt_out_give_the_same_bytes_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("tiled") << int(Layout::Tiled);
        QTest::newRow("single") << int(Layout::Single);
    }
    void defaults_spelt_out_give_the_same_bytes()
    {
        QFETCH(int, layout);
        Font font = asset_font("arial.ttf", 40);
        const QImage source = reference::test_picture(420, 300, 7);
        WatermarkRequest plain { .text = QStringLiteral("Quillora ©"), .layout = Layout(layout) };
        // Clip keeps the line at its full size, as the layer drawn by hand further down does not
        // shrink.
        plain.placement.fit = Fit::Clip;
        WatermarkRequest spelt = plain;
        // An alpha of 0x80 with a transparency of 255 gives 128 × 255 / 255 = 128, the same ink
        // alpha that the hand-drawn layer below uses.
        spelt.style.color = *parse_color("#ffffff80");
        spelt.transparency = 255;
        spelt.placement.anchor = Anchor::Default;
        QCOMPARE(stamped(source, font, spelt), stamped(source, font, plain));
        // And the window's road for the single line: one full layer and the white over.
        if (Layout(layout) == Layout::Single) {
            // Positions the line from the estimated width, not a measured one, because the layout
            // does so and a different width would move the text.
            const TextPosition at = single_position(420, 300, estimated_width(plain.text));
            AlphaMask layer(420, 300);
            draw_text(layer, font, plain.text, at.x, at.y, font.ascender() + 4, 128);
            QCOMPARE(stamped(source, font, plain), reference::composited(source.copy(), layer));
        }
    }

    // The single line with fill, outline and shadow against whole-picture layers drawn slowly.
    void single_styles_match_whole_layers()
    {
        Font font = asset_font("arial.ttf", 40);
        const QImage source = reference::test_picture(360, 200, 3);
        // The second line of the text exercises the step from one line to the next, and its
        // letters reach below the baseline.
        WatermarkRequest request { .text = QStringLiteral("Ag ©\nfj"), .transparency = 230, .layout = Layout::Single };
        request.style.color = Rgba { 250, 200, 40, 255 };
        request.style.outline = { 2, Rgba { 10, 20, 120, 255 } };
        request.style.shadow = { true, 3, 4, 5, Rgba { 0, 0, 0, 200 } };
        const MarkInks inks = styled_inks();
        const TextPosition at = single_position(360, 200, estimated_width(request.text));
        // One plane for each ink: both text lines go into the same three, so ink of one line is
        // never composited over the other's separately.
        std::vector<AlphaMask> planes(3, AlphaMask(360, 200));
        const int pitch = font.ascender() + 4;
        // Rounds halves up to a whole pixel, also below zero. The origin is rounded once and the
        // lines then step by the whole pitch, so the gap between them cannot vary.
        const int ax = int(std::floor(at.x + 0.5));
        int ay = int(std::floor(at.y + 0.5));
        std::vector<Rgba> order;
        for (const QString& line : request.text.split(u'\n')) {
            // The clip reaches far past the 360 × 200 picture, so nothing is cut here and only the
            // planes' edges limit the ink.
            const StyledLine styled = style_line(font, font.shape_line(line), ClipRect { -1000, -1000, 2000, 2000 },
                inks, inks.shadow_dx, inks.shadow_dy);
            for (std::size_t k = 0; k < 3; ++k)
                reference::paint_raster(planes[k], styled.planes[k], ax, ay, styled.inks[k].a);
            // Each line is styled with the same inks, so it is enough to keep those of the last
            // one.
            order = styled.inks;
            ay += pitch;
        }
        QCOMPARE(stamped(source, font, request), composited_planes(source, planes, order));
    }

    // The tiled pattern with fill, outline and shadow against three whole turned layers.
    void tiled_styles_match_whole_layers_data()
    {
        QTest::addColumn<int>("degrees");
        QTest::newRow("0") << 0;
        QTest::newRow("45") << 45;
        QTest::newRow("90") << 90;
        QTest::newRow("135") << 135;
    }
    void tiled_styles_match_whole_layers()
    {
        QFETCH(int, degrees);
        // The font is opened at the size the pattern below names, since the reference shapes its
        // row with this font directly.
        Font font = asset_font("arial.ttf", 24);
        const int width = 150;
        const int height = 110;
        const QImage source = reference::test_picture(width, height, 11);
        const MarkInks inks = styled_inks();
        const TiledPattern pattern {
            .estimated_width = estimated_width(u"Mark"), .font_size = 24, .rotation = degrees
        };
        // The reference takes columns, rows and pitch from the same grid function as the rest of
        // the layout code, so this test checks how the ink is drawn and not how the grid is
        // chosen.
        const TiledGrid grid = tiled_grid(width, height, pattern, font.ascender());
        // The row is styled flat and the layer is turned afterwards, which would carry the shadow
        // round with the text. The offset therefore goes through turned_offset for the angle
        // first, where the single line passes its own as it is.
        const Offset shadow = turned_offset(degrees, inks.shadow_dx, inks.shadow_dy);
        const StyledLine row = style_line(font, font.shape_line(tiled_row_text(u"Mark", grid.columns)),
            ClipRect { -1000, -1000, 4 * width, 4 * height }, inks, shadow.dx, shadow.dy);
        std::vector<AlphaMask> planes;
        // Each plane is repeated down the rows, turned as a whole and only then cropped to the
        // picture; cropping first would leave the corners empty at 45 degrees.
        for (std::size_t k = 0; k < row.planes.size(); ++k)
            planes.push_back(reference::cropped(reference::turned(
                reference::grid_layer(width, height, row.planes[k], grid.rows, grid.line_pitch, row.inks[k].a),
                degrees)));
        QImage fast = source.copy();
        stamp_tiled(fast, font, u"Mark", pattern, inks);
        QCOMPARE(fast, composited_planes(source, planes, row.inks));
    }

    // A named place keeps the line inside the margins by shrinking it; clip keeps the size.
    void named_place_shrinks_to_fit_or_clips()
    {
        Font font = asset_font("arial.ttf", 120);
        QImage source(800, 600, QImage::Format_RGB32);
        source.fill(qRgb(200, 210, 220));
        WatermarkRequest request {
            .text = QStringLiteral("© Ana Lima Photography 2026"), .font_size = 120, .layout = Layout::Single
        };
        // The margin is 2% of the shorter side 600, so 12 pixels. The limits of the box below are
        // built on that number.
        request.placement = { Anchor::BottomRight, 2, true, Fit::Shrink };
        StampNotes notes;
        const QImage shrunk = stamped(source, font, request, &notes);
        QCOMPARE(notes.shrunk_from, 120);
        // The size has to go down, but not under 8.
        QVERIFY(notes.font_size < 120 && notes.font_size >= 8);
        // The source is converted as the stamped picture is, so the box holds the ink and nothing
        // that a change of format might alter.
        const QRect inked = changed_box(to_straight_rgba(source.copy()), shrunk);
        QVERIFY2(QRect(12, 12, 800 - 24, 600 - 24).contains(inked),
            qPrintable(QString("%1,%2 %3x%4").arg(inked.x()).arg(inked.y()).arg(inked.width()).arg(inked.height())));
        // QRect::right() is the last column inside, so 787 is the furthest allowed here. The slack
        // of a few pixels permits a smaller size that does not fill the width exactly.
        QVERIFY(inked.right() >= 800 - 12 - 3); // against the right margin

        request.placement.fit = Fit::Clip;
        // The same notes object is passed again, so this also shows that shrunk_from goes back to
        // 0 and does not keep the 120 of the first stamp.
        const QImage clipped = stamped(source, font, request, &notes);
        QCOMPARE(notes.shrunk_from, 0);
        QCOMPARE(notes.font_size, 120);
        // Anchored at the right and wider than the picture, the line runs out at the left edge, so
        // its ink starts in column 0.
        QCOMPARE(changed_box(to_straight_rgba(source.copy()), clipped).left(), 0);
    }

    // --cover leaves no square of a tenth of the shorter side bare, at any angle and aspect
    // (the window's grid leaves a corner of a portrait picture bare at 45 degrees).
    void cover_leaves_no_bare_square_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The shorter side is 400 in every row, so only the aspect changes from row to row and the
        // square stays the same.
        for (const auto& [w, h] : { std::pair { 400, 1600 }, { 400, 800 }, { 400, 400 }, { 800, 400 }, { 1600, 400 } })
            QTest::addRow("%d x %d", w, h) << w << h;
    }
    void cover_leaves_no_bare_square()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        Font font = asset_font("arial.ttf", 20);
        QImage source(width, height, QImage::Format_RGBA8888);
        source.fill(qRgba(40, 60, 80, 255));
        // For all the rows this comes to 40 pixels, two text heights at size 20.
        const int side = std::min(width, height) / 10;
        // Runs from 0 to 180 in steps of 15, both ends included, in one test; QFAIL leaves it at
        // the first angle with a gap.
        for (int degrees = 0; degrees <= 180; degrees += 15) {
            WatermarkRequest request { .text = QStringLiteral("SAMPLE"), .font_size = 20, .rotation = degrees };
            request.cover.on = true;
            const QImage result = stamped(source, font, request);
            // bare_square reads raw 32-bit pixels, which is why the source is made as RGBA8888 and
            // not in a format the stamp would convert.
            if (const QString bare = bare_square(source, result, side); !bare.isEmpty())
                QFAIL(qPrintable(bare + QString(" at %1 degrees").arg(degrees)));
        }
    }

    // A text of several lines in the tiled layout is a pattern as one line is: ink on every
    // picture, small or large, and with --cover no bare square; one line keeps its bytes.
    void stacked_lines_cover_as_one_line_does_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("text");
        // The 90 × 60 picture is the hard case for ink at all: a block of lines is large against
        // it, and a grid placed badly could miss it entirely.
        for (const auto& [w, h] : { std::pair { 90, 60 }, { 200, 420 }, { 900, 500 }, { 400, 1000 } }) {
            QTest::addRow("2 lines, %d x %d", w, h) << w << h << QStringLiteral("© Ana\nLima 2026");
            QTest::addRow("3 lines, %d x %d", w, h) << w << h << QStringLiteral("ANA\nLIMA\nPHOTO");
        }
    }
    void stacked_lines_cover_as_one_line_does()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, text);
        Font font = asset_font("arial.ttf", 20);
        QImage source(width, height, QImage::Format_RGBA8888);
        source.fill(qRgba(40, 60, 80, 255));
        for (const int degrees : { 0, 30, 45, 90, 135, 180 }) {
            WatermarkRequest request { .text = text, .font_size = 20, .rotation = degrees, .stacked_lines = true };
            // A stamp that drew nothing would return the source pixels, so being different is the
            // whole proof of ink.
            QVERIFY2(
                stamped(source, font, request) != source, qPrintable(QString("no ink at %1 degrees").arg(degrees)));
            // Repeats the check with an outline, since a styled text is drawn in more than one
            // ink.
            request.style.outline = { 1, kBlack };
            QVERIFY2(stamped(source, font, request) != source,
                qPrintable(QString("no styled ink at %1 degrees").arg(degrees)));

            // The cover's square where a tenth of the side is well over two text heights (a ragged
            // block of three lines still leaves a hole of two text heights beside its short lines).
            if (std::min(width, height) >= 500) {
                // Only the 900 × 500 rows get here, with a square of 50 pixels against a text of
                // 20. A fresh request is used because the first one now carries an outline, whose
                // extra ink could fill a gap.
                WatermarkRequest covering { .text = text, .font_size = 20, .rotation = degrees, .stacked_lines = true };
                covering.cover.on = true;
                const QImage covered = stamped(source, font, covering);
                if (const QString bare = bare_square(source, covered, std::min(width, height) / 10); !bare.isEmpty())
                    QFAIL(qPrintable(bare + QString(" at %1 degrees").arg(degrees)));
            }

            // The picture made without the flag is the standard here. Setting stacked_lines on a
            // text without a line break must not change a byte of it.
            WatermarkRequest one_line { .text = QStringLiteral("Ana Lima"), .font_size = 20, .rotation = degrees };
            const QImage window = stamped(source, font, one_line);
            one_line.stacked_lines = true;
            QCOMPARE(stamped(source, font, one_line), window);
        }
    }

    void cover_grid_bounds_the_turned_picture_data()
    {
        QTest::addColumn<int>("degrees");
        QTest::addColumn<int>("layer_width");
        QTest::addColumn<int>("layer_height");
        // 2560 × 3837: a quarter turn swaps the sides exactly; 45 degrees takes (W + H) / √2 both ways.
        QTest::newRow("0") << 0 << 2562 << 3840;
        // The expected layers are between two and three pixels larger than the exact bounds: for
        // 45 degrees (2560 + 3837) / √2 is about 4523.4, against 4526.
        QTest::newRow("90") << 90 << 3840 << 2562;
        QTest::newRow("45") << 45 << 4526 << 4526;
    }
    void cover_grid_bounds_the_turned_picture()
    {
        QFETCH(int, degrees);
        QFETCH(int, layer_width);
        QFETCH(int, layer_height);
        // The box is 200 wide and 40 high. It starts at (2, -30), so a step taken from its right
        // or bottom edge and not from its extent would come out wrong.
        const CoverGrid grid = cover_grid(2560, 3837, degrees, TextBox { 2, -30, 202, 10 }, 45, CoverPattern {});
        QCOMPARE(grid.layer_width, layer_width);
        QCOMPARE(grid.layer_height, layer_height);
        QCOMPARE(grid.advance, 200 + 45);
        // The gap between rows is half of the 45 between columns, 22.5 rounded up to 23, so the
        // rows repeat every 63 pixels.
        QCOMPARE(grid.row_step, 40 + 23);
        // The rows together must reach the bottom of the layer. They may run past it, but one row
        // too few would leave a bare strip.
        QVERIFY(grid.rows * grid.row_step >= grid.layer_height);
    }

    // Styled stamps on bands of rows, as the banded JPEG road makes them, give the whole
    // picture's pixels.
    void styled_bands_match_the_whole_picture_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("cover");
        QTest::newRow("single at a named place") << int(Layout::Single) << false;
        QTest::newRow("tiled") << int(Layout::Tiled) << false;
        QTest::newRow("tiled, covering") << int(Layout::Tiled) << true;
    }
    void styled_bands_match_the_whole_picture()
    {
        QFETCH(int, layout);
        QFETCH(bool, cover);
        Font font = asset_font("arial.ttf", 40);
        const QImage source = reference::test_picture(300, 220, 9);
        WatermarkRequest request { .text = QStringLiteral("Mark ©"), .rotation = 30, .layout = Layout(layout) };
        // 12% of the shorter side 220 is 26.4, so a size of 26. It has to come from the whole
        // picture: worked out from a band one row high it would be something else.
        request.relative_size = 12;
        request.style.color = *parse_color("teal");
        request.style.outline = { 2, kWhite };
        request.style.shadow = { true, -3, 4, 6, Rgba { 0, 0, 0, 180 } };
        // A named place adds two more values that depend on the full picture, the margin of 5% of
        // 220, which is 11, and the shrink to fit.
        if (Layout(layout) == Layout::Single)
            request.placement = { Anchor::TopRight, 5, true, Fit::Shrink };
        request.cover.on = cover;
        const QImage whole = stamped(source, font, request);
        // Prepared once from the full size, before there are any pixels, and then used for every
        // band. Size, place and grid are settled here, so the bands cannot disagree on them.
        auto stamp = BandStamp::prepare(source.size(), font, request, {});
        // The message is only asked for when preparing failed, because a successful result has no
        // error to read.
        QVERIFY2(stamp.ok(), stamp.ok() ? "" : stamp.error().c_str());
        // One row is the smallest band, and neither 13 nor 64 divides 220: the last bands are 12
        // and 28 rows high, so a short one at the end is tested too.
        for (const int band_rows : { 1, 13, 64 }) {
            QImage joined(source.size(), QImage::Format_RGBA8888);
            for (int y0 = 0; y0 < source.height(); y0 += band_rows) {
                QImage band = source.copy(0, y0, source.width(), std::min(band_rows, source.height() - y0));
                // The band's own rows count from 0, so y0 tells the stamp where they lie in the
                // picture. Without it each band would be drawn as if it were the top.
                QVERIFY(stamp->stamp(band, y0).ok());
                // Copied row by row through scanLine, as the lines of two images may be padded
                // differently; four bytes for each pixel match the format of the joined picture.
                for (int y = 0; y < band.height(); ++y)
                    std::copy_n(band.constScanLine(y), 4 * band.width(), joined.scanLine(y0 + y));
            }
            QVERIFY2(joined == whole, qPrintable(QString("bands of %1").arg(band_rows)));
        }
    }

    // The colour chosen from the picture needs the picture: preparing without it is an error.
    void auto_colour_needs_the_whole_picture()
    {
        Font font = asset_font("arial.ttf", 40);
        WatermarkRequest request { .text = QStringLiteral("SAMPLE") };
        request.style.auto_color = true;
        // Only a size is handed over here, so there is no luma to choose an ink by, and the call
        // must fail and not fall back on some colour.
        QVERIFY(!BandStamp::prepare(QSize(100, 80), font, request, {}).ok());
        QImage light(100, 80, QImage::Format_RGB32);
        // A grey of 230 has a luma of 230, well above the switch near 140 that contrast_rule pins,
        // so the dark ink is expected.
        light.fill(qRgb(230, 230, 230));
        StampNotes notes;
        (void)stamped(light, font, request, &notes);
        QCOMPARE(notes.fill, kNearBlack);
    }

    // A relative size follows the picture, and the next picture gets its own size back.
    void relative_size_follows_each_picture()
    {
        Font font = asset_font("arial.ttf", 40);
        WatermarkRequest request { .text = QStringLiteral("SAMPLE"), .layout = Layout::Single };
        // 10% of the shorter sides 400 and 900 gives the 40 and 90 below. Only the notes are
        // looked at, so the content of the pictures does not matter.
        request.relative_size = 10;
        StampNotes notes;
        (void)stamped(QImage(600, 400, QImage::Format_RGB32), font, request, &notes);
        QCOMPARE(notes.font_size, 40);
        (void)stamped(QImage(1200, 900, QImage::Format_RGB32), font, request, &notes);
        QCOMPARE(notes.font_size, 90);
        // Turning the share off after the font has drawn at 90 shows that the larger size does not
        // stay behind: the same picture is now stamped at 40.
        request.relative_size = 0;
        (void)stamped(QImage(1200, 900, QImage::Format_RGB32), font, request, &notes);
        QCOMPARE(notes.font_size, 40);
    }
};

// A main without a GUI application is enough, since all drawing goes to images in memory. The
// included moc output completes the class and has to follow its definition.
QTEST_GUILESS_MAIN(MarksTest)
#include "test_marks.moc"
