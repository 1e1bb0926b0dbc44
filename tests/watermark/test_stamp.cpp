/*
 * Checks watermark stamping against exact trace lines and against pixels worked out by a plainer
 * route. The tests build a small picture and a request with the helpers, stamp it, and compare the
 * RGBA8888 result with a layer drawn here through draw_text or with the source itself. Other tests
 * vary the worker count, the source format and the cut into bands, and demand identical pixels.
 * The worker count outlives a test function, so the tests that change it finish by setting it to
 * 0.
 */
#include "support/asset_font.h"
#include "base/parallel.h"
#include "tiled_reference.h"
#include "watermark/estimate.h"
#include "watermark/single_layout.h"
#include "watermark/stamp.h"
#include "watermark/draw_text.h"
#include "watermark/text_engine.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace quillora;
using quillora::testing::asset_font;

namespace {

constexpr int kAngles[] = { 0, 1, 30, 45, 89, 90, 91, 135, 179, 180 };

QImage opaque_picture(int width, int height, QRgb colour)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// Despite its name, transparency acts as the strength of the ink: the tests below expect solid
// white text at 255 and an unchanged picture at 0.
WatermarkRequest request_for(const QString& text, Layout layout, int font_size, int rotation, int transparency)
{
    WatermarkRequest request;
    request.text = text;
    request.layout = layout;
    request.font_size = font_size;
    request.rotation = rotation;
    request.transparency = transparency;
    return request;
}

// A failed stamping ends the whole run through qFatal, because QVERIFY leaves its function without
// a value and so cannot stand in a helper that returns an image. The test that expects an error
// therefore calls stamp_watermark directly.
QImage stamped(const QImage& source, Font& font, const WatermarkRequest& request)
{
    // The deep copy keeps the caller's picture out of reach of the stamping, since tests use it
    // again for the reference and for comparison.
    auto result = stamp_watermark(source.copy(), font, request, {});
    if (!result)
        qFatal("stamp failed: %s", result.error().c_str());
    return std::move(*result);
}

// The tiled layout as plainly as it can be said: the whole text block drawn on the 2W × 2H
// layer, line k at (0, k × pitch), then turned and cropped.
QImage reference_tiled(const QImage& source, Font& font, const QString& text, int font_size, int degrees, int ink)
{
    const int width = source.width();
    const int height = source.height();
    // Both counts are integer divisions, so a copy or row that would fit only in part is dropped,
    // and a count of 0 leaves the layer bare. The text needs a non-zero estimate. SAMPLE is
    // estimated at 6 × 35 = 210, so a picture 300 wide gets 600 / 210 = 2 copies per row.
    const int columns = 2 * width / estimated_width(text);
    const int rows = 2 * height / font_size;
    QString block;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            block += text + ' ';
        // Two breaks leave an empty line between rows, which puts them two line pitches apart.
        // Breaks inside the text itself add further lines to each row.
        block += "\n\n";
    }
    AlphaMask layer(2 * width, 2 * height);
    // The line pitch is the ascender plus 4. Some rows can start below the layer: for H = 100 and
    // size 40 there are 200 / 40 = 5 rows, but at 82 pixels apart only those at 0, 82 and 164
    // start inside it.
    draw_text(layer, font, block, 0, 0, font.ascender() + 4, static_cast<std::uint8_t>(ink));
    return reference::composited(source.copy(), reference::cropped(reference::turned(layer, degrees)));
}

} // namespace

// Qt Test runs the slot with the _data suffix first, then the slot of the same name once per table
// row. QFETCH finds a column by its name, and its type must match the one given to addColumn.
class StampTest : public QObject {
    Q_OBJECT

private slots:
    // The texts are chosen for their estimated width, which comes to 25 for each lowercase letter
    // or blank and 35 for each capital used here. The estimate takes no font, so the font size of
    // the test does not move the expected positions.
    void single_traces_size_and_position_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("position");
        QTest::newRow("Hello stays") << 1000 << 800 << "Hello"
                                     << "(600.0, 600.0)";
        QTest::newRow("exact fit stays") << 1000 << 800 << "abcdefghijklmnop"
                                         << "(600.0, 600.0)";
        // 12 × 25 + 3 × 35 = 405, and 600 + 405 passes the edge by 5, so x becomes 600 - 405 =
        // 195.
        QTest::newRow("one step over") << 1000 << 800 << "abcdefghijklABC"
                                       << "(195.0, 600.0)";
        // 13 × 35 + 25 = 480, and 0.6 × 640 - 480 = -96: a negative start is kept, not clamped to
        // 0.
        QTest::newRow("starts left of the picture") << 640 << 480 << "WATERMARK TEXT"
                                                    << "(-96.0, 360.0)";
        QTest::newRow("starts on the left edge") << 125 << 100 << "abc"
                                                 << "(0.0, 75.0)";
        QTest::newRow("half the width") << 1000 << 800 << "abcdefghijklmnopqrst"
                                        << "(100.0, 600.0)";
        QTest::newRow("double products") << 109 << 109 << "a"
                                         << "(65.39999999999999, 81.75)";
    }

    void single_traces_size_and_position()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, text);
        QFETCH(QString, position);
        Font font = asset_font("arial.ttf", 40);
        std::vector<std::string> lines;
        const auto result = stamp_watermark(opaque_picture(width, height, qRgb(90, 90, 90)), font,
            request_for(text, Layout::Single, 40, 45, 128), [&](const std::string& line) { lines.push_back(line); });
        QVERIFY(result.ok());
        QCOMPARE(result->size(), QSize(width, height));
        // The count comes first because QCOMPARE leaves the function on failure, so a shorter list
        // is never indexed below. The order matters too: size, then position.
        QCOMPARE(lines.size(), std::size_t { 2 });
        QCOMPARE(QString::fromStdString(lines[0]), QString("image size: (%1, %2)").arg(width).arg(height));
        QCOMPARE(QString::fromStdString(lines[1]), "text pos: " + position);
    }

    void tiled_traces_nothing()
    {
        Font font = asset_font("arial.ttf", 40);
        int lines = 0;
        const auto result = stamp_watermark(opaque_picture(300, 200, qRgb(0, 0, 0)), font,
            request_for("SAMPLE", Layout::Tiled, 40, 45, 128), [&](const std::string&) { ++lines; });
        QVERIFY(result.ok());
        QCOMPARE(lines, 0);
    }

    // Over opaque black, white of alpha a gives exactly a: the result is the drawn layer itself,
    // and full coverage at transparency 255 is solid white.
    void single_draws_the_layer_at_its_position_data()
    {
        QTest::addColumn<int>("transparency");
        QTest::newRow("solid") << 255;
        QTest::newRow("half") << 128;
    }

    void single_draws_the_layer_at_its_position()
    {
        QFETCH(int, transparency);
        Font font = asset_font("arial.ttf", 60);
        const QString text = "Hig";
        // The request asks for 45 degrees, yet the layer expected below is drawn unturned: the
        // single layout ignores the rotation.
        const QImage result = stamped(
            opaque_picture(400, 300, qRgb(0, 0, 0)), font, request_for(text, Layout::Single, 60, 45, transparency));
        // Hig is estimated at 35 + 2 × 25 = 85, and 240 + 85 fits into 400, so the text stays at
        // (240, 225).
        const TextPosition at = single_position(400, 300, estimated_width(text));
        AlphaMask layer(400, 300);
        draw_text(layer, font, text, at.x, at.y, font.ascender() + 4, static_cast<std::uint8_t>(transparency));
        int full = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const int a = layer.row(y)[static_cast<std::size_t>(x)];
                QCOMPARE(result.pixel(x, y), qRgba(a, a, a, 255));
                full += a == 255;
            }
        // Solid ink must reach 255 somewhere, which also shows that text was drawn; at 128 no
        // pixel may reach it.
        QCOMPARE(full > 0, transparency == 255);
    }

    void leaves_colours_unchanged_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("text");
        // The layout travels as a plain int, so the enum needs no registration with Qt's meta-type
        // system; the test casts it back.
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("font_size");
        QTest::addColumn<int>("transparency");
        const QSize size(320, 240);
        QTest::newRow("tiled, transparency 0") << size << "SAMPLE" << int(Layout::Tiled) << 40 << 0;
        QTest::newRow("single, transparency 0") << size << "SAMPLE" << int(Layout::Single) << 40 << 0;
        // The ink is at full strength here, so only the missing glyph coverage can keep the
        // picture unchanged.
        QTest::newRow("tiled, blanks only") << size << "   " << int(Layout::Tiled) << 40 << 255;
        QTest::newRow("single, blanks only") << size << "   " << int(Layout::Single) << 40 << 255;
        // 9 × 25 = 225 exceeds 2W = 200, so the division gives 0 copies per row.
        QTest::newRow("tiled, estimate over 2W: no copies")
            << QSize(100, 100) << "abcdefghi" << int(Layout::Tiled) << 40 << 255;
        // 120 / 150 gives 0 rows, although 200 / 50 would allow 4 copies in each.
        QTest::newRow("tiled, 2H below the font size: no rows")
            << QSize(100, 60) << "ab" << int(Layout::Tiled) << 150 << 255;
        QTest::newRow("tiled, 1x1 picture") << QSize(1, 1) << "a" << int(Layout::Tiled) << 20 << 255;
    }

    void leaves_colours_unchanged()
    {
        QFETCH(QSize, size);
        QFETCH(QString, text);
        QFETCH(int, layout);
        QFETCH(int, font_size);
        QFETCH(int, transparency);
        Font font = asset_font("arial.ttf", font_size);
        QImage source = reference::test_picture(size.width(), size.height(), 3).convertToFormat(QImage::Format_RGB32);
        const QImage result = stamped(source, font, request_for(text, Layout(layout), font_size, 45, transparency));
        QCOMPARE(result.format(), QImage::Format_RGBA8888);
        // Equality of QImage covers the format as well, so the source has to be converted before
        // the comparison.
        QCOMPARE(result, source.convertToFormat(QImage::Format_RGBA8888));
    }

    // Where the source is fully transparent the text comes out white with the layer's alpha;
    // elsewhere the stored colour under alpha 0 survives.
    void transparent_source_gets_white_text()
    {
        Font font = asset_font("arial.ttf", 40);
        QImage source(300, 200, QImage::Format_ARGB32);
        // The value is stored as given, so 10, 20, 30 stays readable under alpha 0. A
        // premultiplied format could not hold a colour there.
        source.fill(qRgba(10, 20, 30, 0));
        const QImage result = stamped(source, font, request_for("SAMPLE", Layout::Tiled, 40, 30, 200));
        const QImage reference = reference_tiled(source, font, "SAMPLE", 40, 30, 200);
        QCOMPARE(result, reference);
        int white = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                const QRgb pixel = result.pixel(x, y);
                if (pixel == qRgba(10, 20, 30, 0))
                    continue;
                // Alpha varies with the coverage at glyph edges, and the OR masks it out: only the
                // colour is checked here, while the comparison with the reference covers alpha.
                QCOMPARE(pixel | 0xff000000u, qRgb(255, 255, 255));
                ++white;
            }
        // If nothing were drawn, the loop would skip every pixel and prove nothing.
        QVERIFY(white > 1000);
    }

    // Identical pixels to the materialised layer for every angle of the table. No glyph of the
    // deployed fonts is taller than two line pitches, so overlapping rows are shown on synthetic
    // rows; a text with line breaks (the batch tool can be given one) gives lines one pitch
    // apart, whose accents and descenders do overlap.
    void tiled_matches_materialised_layer_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("font_file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("font_size");
        // Some combinations sit at the limits of the row count: at size 150 the 100x60 picture has
        // 120 / 150 = 0 rows and the 400x100 one has 200 / 150 = 1.
        const QList<QSize> sizes { { 300, 200 }, { 301, 201 }, { 1, 1 }, { 400, 100 }, { 100, 60 } };
        const QList<std::pair<const char*, QString>> texts { { "descenders", "Typography jq" },
            { "accents", QString::fromUtf8("Ça déjà Ågé") } };
        for (const QSize& size : sizes)
            for (const auto& [name, text] : texts)
                for (int font_size : { 20, 40, 150 })
                    QTest::addRow("%dx%d %s size %d", size.width(), size.height(), name, font_size)
                        << size.width() << size.height() << "arial.ttf" << text << font_size;
        // 8 × 25 = 200 equals 2W and gives exactly one copy; one more letter would give none.
        QTest::newRow("100x100 estimate exactly 2W: one copy per row") << 100 << 100 << "arial.ttf"
                                                                       << "abcdefgh" << 20;
        QTest::newRow("line breaks inside the text")
            << 300 << 200 << "arial.ttf" << QString::fromUtf8("Çg\nÅjy\r\nÉ") + QChar(0x2028) + "q" << 20;
        // The break comes before the blank that follows each copy, so each further copy starts a
        // new line with that blank in front.
        QTest::newRow("line break at the end of the text") << 301 << 201 << "l_10646.ttf"
                                                           << "ab\n"
                                                           << 40;
    }

    void tiled_matches_materialised_layer()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, font_file);
        QFETCH(QString, text);
        QFETCH(int, font_size);
        Font font = asset_font(qPrintable(font_file), font_size);
        const QImage source = reference::test_picture(width, height, 5);
        for (int degrees : kAngles) {
            const QImage result = stamped(source, font, request_for(text, Layout::Tiled, font_size, degrees, 200));
            // All angles share one table row, so the message has to name the one that failed.
            QVERIFY2(result == reference_tiled(source, font, text, font_size, degrees, 200),
                qPrintable(QString("rotation %1").arg(degrees)));
        }
    }

    // The layer is 800 × 200, so after a quarter turn it is only 200 wide. Centred on the 400 wide
    // picture it covers columns 100 to 299.
    void rotation_90_leaves_side_bands_bare()
    {
        Font font = asset_font("arial.ttf", 40);
        const QImage source = opaque_picture(400, 100, qRgb(0, 0, 0));
        const QImage result = stamped(source, font, request_for("SAMPLE", Layout::Tiled, 40, 90, 255));
        QList<int> touched(400, 0);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 400; ++x)
                touched[x] += result.pixel(x, y) != qRgb(0, 0, 0);
        for (int x = 0; x < 400; ++x)
            QVERIFY2((x >= 100 && x < 300) || touched[x] == 0, qPrintable(QString("text in column %1").arg(x)));
        // Layer row y lands in column y + 100, so the text of the first row (anchored at 0) starts
        // just right of column 100, the capitals of the third (anchored at 164) end near 292.
        const auto first = std::find_if(touched.begin(), touched.end(), [](int n) { return n > 0; }) - touched.begin();
        // base() of a reverse iterator points one past the element found, hence the - 1. With no
        // column touched, first would be 400 and last -1, and both checks below would fail.
        const auto last
            = std::find_if(touched.rbegin(), touched.rend(), [](int n) { return n > 0; }).base() - touched.begin() - 1;
        QVERIFY2(first >= 100 && first < 120, qPrintable(QString::number(first)));
        QVERIFY2(last > 270 && last < 300, qPrintable(QString::number(last)));
    }

    void identical_for_any_worker_count_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("tiled") << int(Layout::Tiled);
        QTest::newRow("single") << int(Layout::Single);
    }

    void identical_for_any_worker_count()
    {
        QFETCH(int, layout);
        Font font = asset_font("arial.ttf", 40);
        const QImage source = reference::test_picture(640, 480, 9);
        const WatermarkRequest request = request_for("SAMPLE jg", Layout(layout), 40, 45, 160);
        // The picture stamped with one worker is the yardstick, so the count must be set before it
        // is made.
        set_worker_count(1);
        const QImage one = stamped(source, font, request);
        for (int workers : { 2, 0 }) {
            set_worker_count(workers);
            QVERIFY2(stamped(source, font, request) == one, qPrintable(QString("workers %1").arg(workers)));
        }
        set_worker_count(0);
    }

    // Decoders hand over several formats; the layouts convert the 32-bit ones inside their own
    // pass, the rest beforehand, and the pixels must not depend on which.
    void source_format_does_not_matter_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("layout");
        for (const auto& [name, format] : { std::pair { "RGB32", QImage::Format_RGB32 },
                 std::pair { "ARGB32", QImage::Format_ARGB32 }, std::pair { "RGBX8888", QImage::Format_RGBX8888 },
                 std::pair { "ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied },
                 std::pair { "RGB888", QImage::Format_RGB888 },
                 std::pair { "Grayscale8", QImage::Format_Grayscale8 } }) {
            QTest::addRow("%s, tiled", name) << int(format) << int(Layout::Tiled);
            QTest::addRow("%s, single", name) << int(format) << int(Layout::Single);
        }
    }

    void source_format_does_not_matter()
    {
        QFETCH(int, format);
        QFETCH(int, layout);
        Font font = asset_font("arial.ttf", 40);
        // The conversion to the tested format comes before both stampings, so what it loses, such
        // as colour in grey, is missing on both sides and cannot cause a difference.
        const QImage source = reference::test_picture(300, 200, 21).convertToFormat(QImage::Format(format));
        const WatermarkRequest request = request_for("SAMPLE", Layout(layout), 40, 30, 150);
        const QImage result = stamped(source, font, request);
        QCOMPARE(result.format(), QImage::Format_RGBA8888);
        const QImage expected = stamped(source.convertToFormat(QImage::Format_RGBA8888), font, request);
        QVERIFY(expected != source.convertToFormat(QImage::Format_RGBA8888)); // text was drawn
        QCOMPARE(result, expected);
    }

    // The banded road stamps rows of a picture it never holds whole: any cut into bands, on any
    // worker count, must give the whole picture's pixels. Bands of 1 and 7 rows cut through every
    // glyph; the single line stands near 0.75 H, the multi-line texts reach above and below.
    void bands_match_the_whole_picture_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        QTest::addRow("tiled, 45 degrees")
            << "SAMPLE" << int(Layout::Tiled) << 45 << int(QImage::Format_RGBA8888) << QSize(520, 217);
        QTest::addRow("tiled, 0 degrees, RGB32")
            << "SAMPLE" << int(Layout::Tiled) << 0 << int(QImage::Format_RGB32) << QSize(520, 217);
        QTest::addRow("tiled, 90 degrees, grey")
            << "SAMPLE" << int(Layout::Tiled) << 90 << int(QImage::Format_Grayscale8) << QSize(520, 217);
        // 233 rows leave a last band of 2 rows when cut by 7 (33 × 7 = 231), while 217 divides
        // evenly into 31 bands.
        QTest::addRow("tiled, multi-line tall glyphs, 30 degrees")
            << QString::fromUtf8("Ég\nÅj") << int(Layout::Tiled) << 30 << int(QImage::Format_RGB32) << QSize(160, 233);
        QTest::addRow("single line") << "SAMPLE jg" << int(Layout::Single) << 0 << int(QImage::Format_RGBA8888)
                                     << QSize(520, 217);
        QTest::addRow("single, multi-line tall glyphs, RGB32")
            << QString::fromUtf8("Ég|\nQjÅ\nÇ") << int(Layout::Single) << 0 << int(QImage::Format_RGB32)
            << QSize(520, 217);
        // 4 × 210 + 3 × 25 = 915, so the line starts at 312 - 915 = -603, far left of the picture.
        QTest::addRow("single, wider than the picture") << QString("SAMPLE SAMPLE SAMPLE SAMPLE") << int(Layout::Single)
                                                        << 0 << int(QImage::Format_RGB32) << QSize(520, 217);
    }

    void bands_match_the_whole_picture()
    {
        QFETCH(QString, text);
        QFETCH(int, layout);
        QFETCH(int, rotation);
        QFETCH(int, format);
        QFETCH(QSize, size);
        Font font = asset_font("times.ttf", 48);
        const QImage source
            = reference::test_picture(size.width(), size.height(), 5).convertToFormat(QImage::Format(format));
        const WatermarkRequest request = request_for(text, Layout(layout), 48, rotation, 170);
        const QImage whole = stamped(source, font, request);
        QVERIFY(whole != source.convertToFormat(QImage::Format_RGBA8888)); // text was drawn

        // Prepared once from the size alone, then reused for all band heights and both worker
        // counts, so stamping one band must not change what a later one gets.
        auto stamp = BandStamp::prepare(source.size(), font, request, {});
        QVERIFY2(stamp.ok(), stamp.ok() ? "" : stamp.error().c_str());
        for (const int workers : { 1, 3 }) {
            set_worker_count(workers);
            for (const int band_rows : { 1, 7, 64, size.height() }) {
                QImage joined(source.size(), QImage::Format_RGBA8888);
                for (int y0 = 0; y0 < source.height(); y0 += band_rows) {
                    // The last band is cut to the rows left: 217 rows in bands of 64 end with 217
                    // - 192 = 25. Without the minimum, copy would reach past the picture and add
                    // rows it does not have.
                    QImage band = source.copy(0, y0, source.width(), std::min(band_rows, source.height() - y0));
                    // The band is changed in place. Its own rows count from 0, so y0 has to say
                    // where it lies in the whole picture.
                    QVERIFY(stamp->stamp(band, y0).ok());
                    QCOMPARE(band.format(), QImage::Format_RGBA8888);
                    // Copying 4 bytes per pixel relies on the format check just above. The rows go
                    // to y0 + y, so the joined picture is complete only once the last band is
                    // done.
                    for (int y = 0; y < band.height(); ++y)
                        std::copy_n(band.constScanLine(y), 4 * band.width(), joined.scanLine(y0 + y));
                }
                QVERIFY2(joined == whole, qPrintable(QString("bands of %1, %2 workers").arg(band_rows).arg(workers)));
            }
        }
        // Otherwise the count would stay at 3 for the tests that run after this one.
        set_worker_count(0);
    }

    void null_picture_is_an_error()
    {
        Font font = asset_font("arial.ttf", 40);
        // Both layouts must report a failure with a message, not hand back an empty picture.
        for (Layout layout : { Layout::Tiled, Layout::Single }) {
            const auto result = stamp_watermark(QImage(), font, request_for("SAMPLE", layout, 40, 45, 128), {});
            QVERIFY(!result.ok());
            QVERIFY(!result.error().empty());
        }
    }
};

// A QCoreApplication is enough, as QImage needs no GUI application. The moc output is included
// after the class because Q_OBJECT stands in a source file and the generated code needs the full
// class definition.
QTEST_GUILESS_MAIN(StampTest)
#include "test_stamp.moc"
