/*
 * Checks the tiled watermark against a slow reference and against values worked out by hand. The
 * helpers build a seeded random row raster, stamp it on a copy of a picture and, for the same
 * input, draw, turn and crop the whole layer through tiled_reference.h; the two pictures must then
 * be equal with no tolerance. Quarter turns and the pixel runs that Turn reports are also checked
 * with separate arithmetic. The other tests cover grid counts, row text, inputs that draw nothing,
 * the output format and the worker count.
 */
#include "base/parallel.h"
#include "tiled_reference.h"
#include "watermark/tiled_layout.h"
#include "watermark/turn.h"

#include <QImage>
#include <QTest>

#include <random>

// Lets a LineRaster travel in a QVariant, which addColumn and QFETCH need for the raster column.
// The macro has to stand at global scope.
Q_DECLARE_METATYPE(quillora::LineRaster)

using namespace quillora;

namespace {

// 0, 90 and 180 stand beside angles one degree away, because reference::turned sets cos and sin by
// hand for those three and computes them for the others.
constexpr int kAngles[] = { 0, 1, 30, 45, 89, 90, 91, 135, 179, 180 };

// A row raster with hard and soft coverage and holes, like glyphs.
LineRaster synthetic_row(int left, int top, int width, int height, unsigned seed)
{
    LineRaster raster;
    raster.left = left;
    raster.top = top;
    raster.width = width;
    raster.height = height;
    raster.coverage.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::mt19937 random(seed);
    for (auto& c : raster.coverage) {
        // About a quarter of the pixels are holes, a quarter are full, and the rest take the low
        // byte of a second draw. The fixed seed repeats the same raster on each run.
        const unsigned kind = random() % 4;
        c = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(random());
    }
    return raster;
}

QImage stamped(const QImage& source, const LineRaster& raster, int rows, int pitch, int degrees, std::uint8_t ink)
{
    // The deep copy keeps the source unchanged, so a test can stamp it again or compare against it
    // afterwards.
    QImage picture = source.copy();
    stamp_tiled_rows(picture, raster, rows, pitch, degrees, ink);
    return picture;
}

QImage reference_stamped(
    const QImage& source, const LineRaster& raster, int rows, int pitch, int degrees, std::uint8_t ink)
{
    // Ink and coverage are combined while the layer is drawn, so compositing needs only the
    // finished alpha.
    const AlphaMask layer = reference::grid_layer(source.width(), source.height(), raster, rows, pitch, ink);
    return reference::composited(source.copy(), reference::cropped(reference::turned(layer, degrees)));
}

} // namespace

class TiledLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void grid_counts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("estimate");
        QTest::addColumn<int>("font_size");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        // Expected counts are 2W / estimate and 2H / font size, rounded down: 600 / 100 = 6
        // columns and 400 / 40 = 10 rows here, and 3200 / 210 gives 15 columns for 1600x1200.
        QTest::newRow("300x200, four lower-case letters") << 300 << 200 << 100 << 40 << 6 << 10;
        QTest::newRow("301x201 gives the same counts") << 301 << 201 << 100 << 40 << 6 << 10;
        QTest::newRow("1600x1200, six capitals") << 1600 << 1200 << 210 << 40 << 15 << 60;
        QTest::newRow("estimate over 2W: no copies") << 100 << 100 << 225 << 40 << 0 << 5;
        QTest::newRow("estimate exactly 2W: one copy") << 100 << 100 << 200 << 40 << 1 << 5;
        QTest::newRow("2H below the font size: no rows") << 100 << 60 << 25 << 150 << 8 << 0;
        QTest::newRow("1x1 picture") << 1 << 1 << 25 << 20 << 0 << 0;
    }

    void grid_counts()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, estimate);
        QFETCH(int, font_size);
        QFETCH(int, columns);
        QFETCH(int, rows);
        const TiledGrid grid
            = tiled_grid(width, height, TiledPattern { .estimated_width = estimate, .font_size = font_size }, 29);
        QCOMPARE(grid.columns, columns);
        QCOMPARE(grid.rows, rows);
        // With 29 passed in for each data row, the pitch must come out as 33 whatever the picture,
        // estimate or font size.
        QCOMPARE(grid.line_pitch, 33);
    }

    void row_text()
    {
        // A space follows each copy, the last one too.
        QCOMPARE(tiled_row_text(u"abcd", 6), QString("abcd abcd abcd abcd abcd abcd "));
        QCOMPARE(tiled_row_text(u"é", 1), QString("é "));
        QVERIFY(tiled_row_text(u"abcd", 0).isEmpty());
    }

    // The lean path against the materialised layer for every angle of the table, on rows
    // that are clipped on each side and on rows tall enough to overlap their neighbours.
    void matches_materialised_layer_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<LineRaster>("raster");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pitch");
        // Row r is anchored at 2 r × pitch, so rows start 40 apart here and a height of 30 leaves
        // gaps of 10.
        QTest::newRow("300x200, rows apart") << 300 << 200 << synthetic_row(0, 0, 560, 30, 1) << 10 << 20;
        QTest::newRow("301x201, odd sizes") << 301 << 201 << synthetic_row(1, -3, 602, 28, 2) << 10 << 18;
        // Rows start 30 apart and are 97 high, so one can reach into the next three. Each
        // paint_coverage step rounds, so the drawing order can show in the exact bytes.
        QTest::newRow("rows taller than two pitches overlap")
            << 300 << 200 << synthetic_row(0, -6, 590, 97, 3) << 12 << 15;
        // The layer is 320 wide and the raster spans -9 to 390, so both ends are clipped.
        QTest::newRow("row wider than the layer, starting left of it")
            << 160 << 90 << synthetic_row(-9, -2, 400, 25, 4) << 9 << 10;
        // The layer is 120 high and rows start 18 apart: the one at 108 is cut off, and those from
        // 126 on miss the layer.
        QTest::newRow("rows past the bottom edge") << 100 << 60 << synthetic_row(0, 0, 180, 40, 5) << 30 << 9;
        QTest::newRow("400x100") << 400 << 100 << synthetic_row(0, 0, 790, 30, 6) << 5 << 20;
        QTest::newRow("1x1") << 1 << 1 << synthetic_row(0, 0, 2, 2, 7) << 1 << 1;
    }

    void matches_materialised_layer()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(LineRaster, raster);
        QFETCH(int, rows);
        QFETCH(int, pitch);
        const QImage source = reference::test_picture(width, height, 11);
        for (int degrees : kAngles) {
            const QImage expected = reference_stamped(source, raster, rows, pitch, degrees, 200);
            // The message names the angle, which the data row's name does not show.
            QVERIFY2(stamped(source, raster, rows, pitch, degrees, 200) == expected,
                qPrintable(QString("rotation %1").arg(degrees)));
        }
    }

    // Quarter turns by index arithmetic alone, so a rounded cos or sin cannot hide in both paths.
    void quarter_turns_are_exact_data()
    {
        QTest::addColumn<int>("degrees");
        QTest::newRow("0 crops the layer unturned") << 0;
        QTest::newRow("90 turns the rows upwards") << 90;
        QTest::newRow("180 is a half-turn") << 180;
    }

    void quarter_turns_are_exact()
    {
        QFETCH(int, degrees);
        const int w = 211;
        const int h = 143;
        const LineRaster raster = synthetic_row(0, 0, 2 * w, 21, 8);
        const AlphaMask layer = reference::grid_layer(w, h, raster, 9, 13, 255);
        AlphaMask crop(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The crop starts at (W/2, H/2) of the turned layer, rounded down: (105, 71) for
                // these odd sizes.
                const int tx = x + w / 2;
                const int ty = y + h / 2;
                int lx = tx;
                int ly = ty;
                if (degrees == 90) {
                    // The reverse turn in whole numbers: picture pixel (0, 0) has tx = 105 and ty
                    // = 71, so it reads layer pixel (211 + 143 - 1 - 71, 105 + 143 - 211) = (282,
                    // 37).
                    lx = w + h - 1 - ty;
                    ly = tx + h - w;
                } else if (degrees == 180) {
                    lx = 2 * w - 1 - tx;
                    ly = 2 * h - 1 - ty;
                }
                // A pixel that maps outside the layer would keep the mask's initial 0, as in
                // reference::turned.
                if (lx >= 0 && ly >= 0 && lx < 2 * w && ly < 2 * h)
                    crop.row(y)[static_cast<std::size_t>(x)] = layer.row(ly)[static_cast<std::size_t>(lx)];
            }
        const QImage source = reference::test_picture(w, h, 12);
        QVERIFY(stamped(source, raster, 9, 13, degrees, 255) == reference::composited(source.copy(), crop));
    }

    // The run a row reports is exactly the pixels whose mapped centre lies inside the layer:
    // one pixel too few leaves a gap in the pattern, one too many reads outside the layer.
    void turn_run_is_what_lands_in_the_layer_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("300x200") << 300 << 200;
        QTest::newRow("odd sizes") << 301 << 117;
        QTest::newRow("four times as wide as high") << 400 << 100;
        QTest::newRow("tall") << 60 << 250;
        QTest::newRow("1x1") << 1 << 1;
    }

    void turn_run_is_what_lands_in_the_layer()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        for (int degrees = -90; degrees <= 450; degrees += 7) {
            // Steps of 7 from -90 meet no other quarter turn, so each angle is also cut towards
            // zero to a multiple of 90: 127 gives 90, and -83 gives 0.
            for (int angle : { degrees, degrees - degrees % 90 }) {
                const Turn turn(angle, width, height);
                for (int py = 0; py < height; ++py) {
                    const Turn::Row row = turn.row(py);
                    // An empty run, with begin equal to end, is allowed; a reversed one or one
                    // past the picture is not.
                    QVERIFY(0 <= row.begin && row.begin <= row.end && row.end <= width);
                    for (int px = 0; px < width; ++px) {
                        // The mapped centre is a part per column plus a shift per row. The signs
                        // follow reference::turned, where the row's part is subtracted from x and
                        // added to y.
                        const double x = turn.column_x()[px] - row.shift_x;
                        const double y = turn.column_y()[px] + row.shift_y;
                        // The bounds are half-open, because a centre at exactly 2W would floor to
                        // a column past the last one.
                        const bool inside = x >= 0 && x < 2 * width && y >= 0 && y < 2 * height;
                        if (inside != (px >= row.begin && px < row.end))
                            QFAIL(qPrintable(QString("rotation %1, pixel (%2, %3)").arg(angle).arg(px).arg(py)));
                    }
                }
            }
        }
    }

    // Rotation 90 on a picture four times as wide as high: the turned layer reaches only the
    // middle 200 columns.
    void rotation_90_leaves_side_bands_bare()
    {
        const QImage source = reference::test_picture(400, 100, 13);
        LineRaster full = synthetic_row(0, 0, 800, 200, 14);
        // Full coverage with ink 255 makes the layer opaque white, so the result inside does not
        // depend on the source.
        std::fill(full.coverage.begin(), full.coverage.end(), 255);
        const QImage result = stamped(source, full, 1, 1, 90, 255);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 400; ++x) {
                // The 200 layer rows become columns: layer row = x + 200 + 100 - 400 = x - 100,
                // which lies in 0..199 for x from 100 to 299.
                const bool inside = x >= 100 && x < 300;
                const QRgb expected = inside ? qRgba(255, 255, 255, 255) : source.pixel(x, y);
                QCOMPARE(result.pixel(x, y), expected);
            }
    }

    void ink_zero_or_no_rows_change_nothing()
    {
        const QImage source = reference::test_picture(120, 80, 15);
        const LineRaster raster = synthetic_row(0, 0, 240, 20, 16);
        // The three calls each remove one thing needed for drawing: the ink, the rows, then the
        // raster itself.
        QCOMPARE(stamped(source, raster, 8, 12, 45, 0), source);
        QCOMPARE(stamped(source, raster, 0, 12, 45, 255), source);
        QCOMPARE(stamped(source, LineRaster {}, 8, 12, 45, 255), source);
    }

    void opaque_picture_becomes_rgba()
    {
        QImage source(50, 40, QImage::Format_RGB32);
        source.fill(qRgb(10, 20, 30));
        QImage picture = source;
        // The empty raster draws nothing, which leaves the format conversion as the only change to
        // see.
        stamp_tiled_rows(picture, LineRaster {}, 4, 10, 45, 128);
        QCOMPARE(picture.format(), QImage::Format_RGBA8888);
        QCOMPARE(picture, source.convertToFormat(QImage::Format_RGBA8888));
    }

    void identical_for_any_worker_count()
    {
        const QImage source = reference::test_picture(640, 480, 17);
        // Rows start 50 apart and are 60 high, so neighbours overlap and a split of the work that
        // changed their order could show.
        const LineRaster raster = synthetic_row(0, -4, 1280, 60, 18);
        set_worker_count(1);
        const QImage one = stamped(source, raster, 20, 25, 30, 170);
        for (int workers : { 2, 0 }) {
            set_worker_count(workers);
            QVERIFY2(stamped(source, raster, 20, 25, 30, 170) == one, qPrintable(QString("workers %1").arg(workers)));
        }
        set_worker_count(0);
    }
};

// A QCoreApplication is enough, since QImage needs no GUI application. The moc include below is
// needed because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TiledLayoutTest)
#include "test_tiled_layout.moc"
