// Lengths given relative to the picture or the text: the side a font size is a share of, and
// outline and shadow in percent of the text size, which must draw what their pixels draw.

#include "tiled_reference.h"
#include "support/asset_font.h"
#include "support/stamped.h"
#include "watermark/placement.h"
#include "watermark/stamp.h"

#include <QImage>
#include <QTest>

#include <optional>

using namespace quillora;
using quillora::testing::asset_font;
using quillora::testing::stamped;

// Makes the two types storable in a QVariant, which is how test rows carry their values from
// addColumn to QFETCH. The macro has to stand outside every namespace, so the names are given in
// full.
Q_DECLARE_METATYPE(quillora::SizeSide)
Q_DECLARE_METATYPE(quillora::MarkStyle)

namespace {

// Builds the style of a row with one fixed fill colour, so the percent and the pixel side of a row
// can differ in nothing but their lengths.
MarkStyle with_shadow(Shadow shadow, Outline outline = {})
{
    MarkStyle style;
    style.color = Rgba { 250, 240, 30, 255 };
    style.shadow = shadow;
    style.outline = outline;
    return style;
}

} // namespace

class MarkLengthsTest : public QObject {
    Q_OBJECT

private slots:
    // The share is 5 percent in every row, set in the test below. On 3000 × 2000 the short side
    // gives 100 and the long one 150; 5% of 300 would be 15, which the lower limit lifts to 20.
    void size_is_a_share_of_the_side_named_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<SizeSide>("side");
        QTest::addColumn<int>("size");
        QTest::newRow("short side of a landscape") << 3000 << 2000 << SizeSide::Short << 100;
        QTest::newRow("long side of a landscape") << 3000 << 2000 << SizeSide::Long << 150;
        QTest::newRow("long side of a portrait is its height") << 2000 << 3000 << SizeSide::Long << 150;
        QTest::newRow("width of a portrait") << 2000 << 3000 << SizeSide::Width << 100;
        QTest::newRow("width of a panorama") << 9000 << 1000 << SizeSide::Width << 450;
        QTest::newRow("still at least 20") << 300 << 200 << SizeSide::Long << 20;
    }
    void size_is_a_share_of_the_side_named()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(SizeSide, side);
        QFETCH(int, size);
        QCOMPARE(relative_font_size(width, height, 5, side), size);
    }

    void shares_resolve_to_pixels_data()
    {
        QTest::addColumn<int>("font_size");
        QTest::addColumn<std::optional<double>>("share");
        QTest::addColumn<int>("pixels");
        // The third column is an optional, so a row can tell a share of some value from no share
        // at all.
        QTest::newRow("10% of 40") << 40 << std::optional<double> { 10 } << 4;
        QTest::newRow("half rounds up: 5% of 50") << 50 << std::optional<double> { 5 } << 3;
        // 5% of 50 is 2.5: the positive row expects 3 and this one -3, so a rounding by floor(x +
        // 0.5), which gives -2 here, would fail.
        QTest::newRow("half rounds away from zero below 0") << 50 << std::optional<double> { -5 } << -3;
        QTest::newRow("no share keeps the pixels") << 40 << std::optional<double> {} << 7;
    }
    void shares_resolve_to_pixels()
    {
        QFETCH(int, font_size);
        QFETCH(std::optional<double>, share);
        QFETCH(int, pixels);
        MarkStyle style;
        // Each length starts at 7 pixels, a value no share in the rows resolves to, so a share
        // that was not applied shows up. A negative share goes to the two offsets only; the blur
        // then has none and has to keep its 7.
        style.shadow = { true, 7, 7, 7, kBlack, share, share, share && *share < 0 ? std::nullopt : share };
        const MarkStyle resolved = resolved_lengths(style, font_size);
        QCOMPARE(resolved.shadow.dx, pixels);
        QCOMPARE(resolved.shadow.dy, pixels);
        QCOMPARE(resolved.shadow.blur, share && *share < 0 ? 7 : pixels);
        // The shares must be gone after resolving, or a second pass over the same style would work
        // them out again.
        QVERIFY(!resolved.shadow.dx_share && !resolved.shadow.dy_share && !resolved.shadow.blur_share);
    }

    // A thin share of a small text still draws an outline.
    void relative_outline_is_at_least_a_pixel()
    {
        MarkStyle style;
        style.outline = { 0, kBlack, 1.0 };
        // 1% of 20 is 0.2, which rounds to 0 and would drop the outline; the least width of 1
        // applies.
        QCOMPARE(resolved_lengths(style, 20).outline.width, 1);
        style.outline.width_share = 4;
        QCOMPARE(resolved_lengths(style, 100).outline.width, 4);
        QVERIFY(!resolved_lengths(style, 100).outline.width_share);
    }

    // The percent request and the pixel request it resolves to give the same bytes, for each
    // layout, with a pixel or a relative size, before a shrink to fit.
    void percent_lengths_draw_as_their_pixels_data()
    {
        // Rows with a relative size of 0 draw at pixel_size as given. In the others pixel_size is
        // worked out from the 600 × 400 picture of the test, so changing that picture means
        // changing these numbers.
        QTest::addColumn<int>("layout");
        QTest::addColumn<double>("relative");
        QTest::addColumn<SizeSide>("side");
        QTest::addColumn<int>("pixel_size"); // the size the relative one gives, or the size itself
        QTest::addColumn<MarkStyle>("percent");
        QTest::addColumn<MarkStyle>("pixels");
        const int single = int(Layout::Single);
        const int tiled = int(Layout::Tiled);
        QTest::newRow("single, shadow 10%,10% at 40 is 4,4")
            << single << 0.0 << SizeSide::Short << 40 << with_shadow({ true, 0, 0, 0, kBlack, 10.0, 10.0, {} })
            << with_shadow({ true, 4, 4, 0, kBlack });
        // 10% of the short side 400 is a size of 40, and of that -5% is -2, 5% is 2 and 10% is 4.
        QTest::newRow("tiled, 10% of 400 px, shadow -5%,5%,10% and outline 5%")
            << tiled << 10.0 << SizeSide::Short << 40
            << with_shadow({ true, 0, 0, 0, kBlack, -5.0, 5.0, 10.0 }, { 0, kBlack, 5.0 })
            << with_shadow({ true, -2, 2, 4, kBlack }, { 2, kBlack });
        // At size 60 the 10% gives 6 and the 5% gives 3, while the 3 pixels between them have no
        // share and stay.
        QTest::newRow("tiled, pixels and percent mixed")
            << tiled << 0.0 << SizeSide::Short << 60 << with_shadow({ true, 0, 3, 0, kBlack, 10.0, {}, 5.0 })
            << with_shadow({ true, 6, 3, 3, kBlack });
        // 10% of the long side 600 is 60, and 4% of 60 is 2.4, drawn as 2.
        QTest::newRow("single, a share of the long side, outline 4%")
            << single << 10.0 << SizeSide::Long << 60 << with_shadow({}, { 0, kWhite, 4.0 })
            << with_shadow({}, { 2, kWhite });
        // 8% of 600 is 48, and a quarter of that is 12.
        QTest::newRow("single, a share of the width of 600")
            << single << 8.0 << SizeSide::Width << 48 << with_shadow({ true, 0, 0, 0, kBlack, 25.0, 25.0, 25.0 })
            << with_shadow({ true, 12, 12, 12, kBlack });
    }
    void percent_lengths_draw_as_their_pixels()
    {
        QFETCH(int, layout);
        QFETCH(double, relative);
        QFETCH(SizeSide, side);
        QFETCH(int, pixel_size);
        QFETCH(MarkStyle, percent);
        QFETCH(MarkStyle, pixels);
        const QImage source = reference::test_picture(600, 400, 5);
        Font font = asset_font("arial.ttf", 40);
        WatermarkRequest request {
            .text = QStringLiteral("Ana Lima"), .font_size = pixel_size, .rotation = 20, .layout = Layout(layout)
        };
        // Fit::Clip keeps the size as asked, which the check of notes.font_size below relies on.
        request.placement = { Anchor::BottomRight, 2, true, Fit::Clip };
        // The copy is taken before either style is set, so both requests agree in text, angle,
        // layout and place.
        WatermarkRequest given = request;
        given.relative_size = relative;
        given.relative_side = side;
        given.style = percent;
        request.style = pixels;
        StampNotes notes;
        const QImage from_percent = stamped(source, font, given, &notes);
        QCOMPARE(notes.font_size, pixel_size);
        const QImage from_pixels = stamped(source, font, request);
        // The same request without outline or shadow. Were its picture equal to the pixel one, the
        // final comparison would pass without testing any length.
        WatermarkRequest plain = request;
        plain.style = MarkStyle { .color = pixels.color };
        QVERIFY(from_pixels != stamped(source, font, plain)); // the lengths draw something

        QVERIFY(from_percent == from_pixels);
    }

    // The rule for a line made smaller to fit: the lengths follow the size asked for, not the
    // size it shrank to.
    void shares_follow_the_size_before_a_shrink()
    {
        const QImage source = reference::test_picture(500, 300, 8);
        Font font = asset_font("arial.ttf", 40);
        WatermarkRequest request {
            .text = QStringLiteral("© Ana Lima Photography"), .font_size = 100, .layout = Layout::Single
        };
        // At size 100 this line is too wide for 500 pixels, so it has to shrink.
        request.placement = { Anchor::Bottom, 2, true, Fit::Shrink };
        WatermarkRequest given = request;
        given.style.shadow = { true, 0, 0, 0, kBlack, 10.0, 10.0, {} };
        request.style.shadow = { true, 10, 10, 0, kBlack };
        StampNotes notes;
        const QImage from_percent = stamped(source, font, given, &notes);
        // Proves that a shrink took place; without one the comparison below would say nothing
        // about the order.
        QCOMPARE(notes.shrunk_from, 100);
        // 10% of the 100 asked for is 10. Taken from the smaller size the offsets would come out
        // below 10, and the pictures would differ.
        QVERIFY(from_percent == stamped(source, font, request));
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(MarkLengthsTest)
#include "test_mark_lengths.moc"
