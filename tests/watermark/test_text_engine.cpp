/*
 * Exercises a font engine from loading a file through shaping and rasterising a line to painting a
 * whole text onto an alpha layer. Font::load either yields a Font or an error naming the path;
 * shape_line gives glyphs with ids, clusters and pen positions, render_line and render_glyphs turn
 * them into clipped coverage, and draw_text handles line breaks, anchors and ink. No reference
 * images are stored: expected pixels come from a second, simpler drawing by the same engine, so
 * several tests also check that something was drawn. Slots ending in _data fill the rows that Qt
 * Test feeds to the slot of the same name.
 */
#include "watermark/draw_text.h"
#include "watermark/text_engine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <random>
#include <thread>

using namespace quillora;

namespace {

// QUILLORA_ASSETS has to be a string literal supplied by the build, because it is joined to the
// slash at compile time.
QString asset(const char* name) { return QStringLiteral(QUILLORA_ASSETS "/") + QLatin1String(name); }

// Liberation Sans (arial.ttf) covers Latin; DejaVu Sans (l_10646.ttf) also Arabic and Hebrew.
constexpr const char* kLatinFont = "arial.ttf";
constexpr const char* kWideFont = "l_10646.ttf";
// Liberation Sans's capital height: 1409 of its 2048 units per em.
constexpr double kLatinCapHeightEm = 1409.0 / 2048.0;

// Stops the whole run through qFatal when the font is refused, so callers use the result
// unchecked. Tests that expect a refusal call Font::load directly.
Font load(const char* name, int size)
{
    auto font = Font::load(asset(name), size);
    if (!font)
        qFatal("cannot load %s: %s", name, font.error().c_str());
    return std::move(font).value();
}

struct InkBox {
    // The corners start inverted so that the first inked pixel sets all four; a box that met no
    // ink keeps x0 > x1, which is what empty() tests.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN; // inclusive
    bool empty() const { return x0 > x1; }
};

// The comparison is strict: the default 0 counts the faintest pixel, while 127 counts only values
// from 128 up and so leaves out the pale antialiased fringe.
InkBox ink_box(const AlphaMask& m, int threshold = 0)
{
    InkBox b;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (m.row(y)[x] > threshold) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

bool all_zero(const AlphaMask& m)
{
    return std::all_of(m.alpha.begin(), m.alpha.end(), [](std::uint8_t a) { return a == 0; });
}

// A line raster spread over its whole clip, so that rasters of different extents compare.
std::vector<std::uint8_t> over_clip(const LineRaster& r, const ClipRect& clip)
{
    // w is the row stride of the output, and subtracting the clip's corner turns layer coordinates
    // into indices. With the clip { -10, -10, 60, 60 } w is 70, and a pixel at (0, 0) lands at 10
    // * 70 + 10 = 710. Nothing is bounds-checked here, so the raster must lie inside the clip.
    const int w = clip.x1 - clip.x0;
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(clip.y1 - clip.y0), 0);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            out[std::size_t(r.top + y - clip.y0) * w + std::size_t(r.left + x - clip.x0)]
                = r.coverage[std::size_t(y) * r.width + x];
    return out;
}

// Keeps the order of the glyphs, which is left to right on the line, so a right-to-left word shows
// up as falling numbers. A cluster is an index into the UTF-16 text.
std::vector<std::uint32_t> clusters(const std::vector<ShapedGlyph>& glyphs)
{
    std::vector<std::uint32_t> out;
    for (const ShapedGlyph& g : glyphs)
        out.push_back(g.cluster);
    return out;
}

} // namespace

class TestTextEngine : public QObject {
    Q_OBJECT
private slots:
    void bad_font_files_data();
    void bad_font_files();
    void every_truncation_is_refused();
    void damaged_fonts_are_refused_or_harmless();
    void bad_pixel_sizes();

    void metrics();
    void anchor_is_top_left_of_the_ascender_line();
    void line_breaks_data();
    void line_breaks();
    void fractional_anchors_round_half_up_data();
    void fractional_anchors_round_half_up();
    void clipping_equals_crop_of_unclipped_data();
    void clipping_equals_crop_of_unclipped();
    void line_raster_stays_inside_clip();
    void full_coverage_paints_exactly_the_ink();
    void overlapping_glyphs_combine_by_max();

    void kerning_and_ligatures();
    void arabic_letters_join();
    void hebrew_runs_right_to_left();
    void mixed_directions_in_visual_order_data();
    void mixed_directions_in_visual_order();
    void missing_characters_draw_the_missing_glyph_data();
    void missing_characters_draw_the_missing_glyph();

    void glyph_cache_rasterises_each_glyph_once();
    void glyphs_outside_the_clip_are_not_rasterised();
    void long_mark_sequences_keep_every_mark();
    void hostile_texts_stay_bounded_data();
    void hostile_texts_stay_bounded();

    void fonts_on_several_threads();

private:
    QTemporaryDir dir_;
    // Opening with WriteOnly truncates, so a name can be reused without a tail of the earlier,
    // longer file. The file is closed and flushed when f goes out of scope, before the caller
    // hands the path to Font::load.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }
    static QByteArray font_bytes(const char* name)
    {
        QFile f(asset(name));
        if (!f.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", name);
        return f.readAll();
    }
};

void TestTextEngine::bad_font_files_data()
{
    QTest::addColumn<QString>("path");
    const QByteArray good = font_bytes(kLatinFont);
    QByteArray random(4096, '\0');
    // A fixed seed makes the same bytes on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    for (char& c : random)
        c = static_cast<char>(gen());
    // QByteArray shares its data until written to; the first write through [] detaches this copy
    // and leaves good intact for the other rows.
    QByteArray flipped_outline = good;
    flipped_outline[flipped_outline.size() / 2] = char(flipped_outline[flipped_outline.size() / 2] ^ 0x10);
    QByteArray flipped_directory = good;
    // A 12-byte header is followed by 16-byte records, so 12 + 16 * 3 + 9 = 69 is byte 9 of the
    // fourth record. The big-endian offset field spans bytes 8 to 11, hence this flip moves the
    // offset by 65536.
    flipped_directory[12 + 16 * 3 + 9] = char(flipped_directory[12 + 16 * 3 + 9] ^ 0x01); // a table's offset
    QByteArray bad_count = good;
    // Byte 4 is the high byte of the big-endian table count, so the count becomes at least 0x7f00
    // = 32512, whose records alone would take 520192 bytes.
    bad_count[4] = char(0x7f); // far more tables than the file holds

    QTest::newRow("missing") << dir_.filePath("absent.ttf");
    QTest::newRow("a folder") << dir_.path();
    QTest::newRow("empty") << write("empty.ttf", {});
    QTest::newRow("random bytes") << write("random.ttf", random);
    QTest::newRow("text") << write("text.ttf", "this is not a font\n");
    QTest::newRow("truncated to half") << write("half.ttf", good.left(good.size() / 2));
    QTest::newRow("truncated to the header") << write("header.ttf", good.left(200));
    // The directory at the front is intact in this row and the next, so refusing them takes a
    // check that reaches past the directory.
    QTest::newRow("one byte short") << write("short.ttf", good.left(good.size() - 1));
    QTest::newRow("bit flipped in the outlines") << write("flip.ttf", flipped_outline);
    QTest::newRow("bit flipped in the table directory") << write("flipdir.ttf", flipped_directory);
    QTest::newRow("table count past the end") << write("count.ttf", bad_count);
}

void TestTextEngine::bad_font_files()
{
    QFETCH(QString, path);
    // 40 is a valid size, which leaves the file as the only reason to refuse.
    const auto font = Font::load(path, 40);
    QVERIFY(!font.ok());
    QVERIFY2(font.error().find(path.toStdString()) != std::string::npos, font.error().c_str());
}

void TestTextEngine::every_truncation_is_refused()
{
    const QByteArray good = font_bytes(kWideFont);
    // The 1 keeps the step above zero for a tiny file, and the division limits the loop to 97
    // lengths at most: 9700 bytes would give steps of 101, from 0 to 9696. The full length is
    // never reached, as it would load.
    for (qsizetype len = 0; len < good.size(); len += 1 + good.size() / 97) {
        const auto font = Font::load(write("cut.ttf", good.left(len)), 40);
        QVERIFY2(!font.ok(), qPrintable(QString::number(len)));
    }
}

// A flipped bit anywhere is refused, or it lay where nothing reads it (padding, header fields
// that FreeType ignores) and the font draws exactly as the sound one.
void TestTextEngine::damaged_fonts_are_refused_or_harmless()
{
    const QByteArray good = font_bytes(kLatinFont);
    const QString text = QStringLiteral("Wg Åß AV fi 1234");
    // The drawing of the undamaged font, which every damaged font that still loads has to match
    // byte for byte.
    AlphaMask sound(300, 40);
    {
        Font f = load(kLatinFont, 30);
        draw_text(sound, f, text, 0, 0, 34, 255);
    }
    std::mt19937 gen(11);
    int refused = 0;
    for (int i = 0; i < 60; ++i) {
        // Starts again from the sound bytes, so each pass tests one flipped bit and not a pile of
        // them.
        QByteArray bytes = good;
        // Every third flip hits the header and table directory, the others anywhere.
        const qsizetype end = i % 3 == 0 ? 12 + 16 * 20 : bytes.size();
        // The distribution includes its upper bound, hence end - 1. For the directory passes end
        // is 12 + 16 * 20 = 332, the header and room for 20 records.
        const auto at = std::uniform_int_distribution<qsizetype>(0, end - 1)(gen);
        // The bit cycles through 0 to 7. As 3 and 8 share no factor, the directory passes i = 0,
        // 3, 6, 9 and so on still reach all eight bits: 0, 3, 6, 1, 4, 7, 2, 5.
        bytes[at] = char(bytes[at] ^ (1 << (i % 8)));
        const QString path = write("damaged.ttf", bytes);
        auto font = Font::load(path, 30);
        if (!font) {
            ++refused;
            QVERIFY(font.error().find(path.toStdString()) != std::string::npos);
            continue;
        }
        AlphaMask layer(300, 40);
        draw_text(layer, *font, text, 0, 0, 34, 255);
        QVERIFY2(layer.alpha == sound.alpha, qPrintable(QStringLiteral("byte %1 bit %2").arg(at).arg(i % 8)));
    }
    // Without this the test would also pass for a loader that accepted everything, provided that
    // no flip changed the drawing.
    QVERIFY(refused > 0);
}

// 1 is the smallest size accepted; zero and negative sizes have to come back as an error and not
// as a font.
void TestTextEngine::bad_pixel_sizes()
{
    QVERIFY(!Font::load(asset(kLatinFont), 0).ok());
    QVERIFY(!Font::load(asset(kLatinFont), -5).ok());
    QVERIFY(Font::load(asset(kLatinFont), 1).ok());
    QVERIFY(Font::load(asset(kLatinFont), 200).ok());
}

void TestTextEngine::metrics()
{
    // Liberation Sans: ascender 1854, descender 434 of 2048 units.
    for (int size : { 20, 40, 200 }) {
        Font f = load(kLatinFont, size);
        QCOMPARE(f.pixel_size(), size);
        // Allows a pixel for rounding: at size 40 the exact values are about 36.2 and 8.5. The
        // descender is expected as a positive distance below the baseline, while FreeType's own
        // value is normally negative.
        QVERIFY(std::abs(f.ascender() - size * 1854.0 / 2048.0) <= 1.0);
        QVERIFY(std::abs(f.descender() - size * 434.0 / 2048.0) <= 1.0);
    }
}

void TestTextEngine::anchor_is_top_left_of_the_ascender_line()
{
    Font f = load(kLatinFont, 40);
    AlphaMask layer(120, 100);
    const int ax = 10, ay = 20;
    draw_text(layer, f, u"H", ax, ay, f.ascender() + 4, 255);
    const InkBox box = ink_box(layer, 127);
    QVERIFY(!box.empty());
    // The baseline lies one ascender below the anchor and the capital's top one cap height above
    // that. With an ascender of 37 this is 20 + 37 - 27.5 = 29.5. The box's last row is inclusive,
    // which is why the baseline check below subtracts 1.
    const double cap_top = ay + f.ascender() - kLatinCapHeightEm * 40;
    QVERIFY2(std::abs(box.y0 - cap_top) <= 1.0, qPrintable(QString::number(box.y0)));
    // H sits on the baseline, and starts a little right of the anchor (its side bearing).
    QVERIFY2(std::abs(box.y1 - (ay + f.ascender() - 1)) <= 1, qPrintable(QString::number(box.y1)));
    QVERIFY(box.x0 >= ax && box.x0 <= ax + 5);
}

void TestTextEngine::line_breaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("at"); // line index of each H
    QTest::newRow("newline") << QStringLiteral("H\nH") << QList<int> { 0, 1 };
    QTest::newRow("empty line between") << QStringLiteral("H\n\nH") << QList<int> { 0, 2 };
    QTest::newRow("CR LF is one break") << QStringLiteral("H\r\nH") << QList<int> { 0, 1 };
    QTest::newRow("CR alone breaks") << QStringLiteral("H\rH") << QList<int> { 0, 1 };
    QTest::newRow("line separator") << QStringLiteral("H\u2028H") << QList<int> { 0, 1 };
    QTest::newRow("leading breaks") << QStringLiteral("\n\nH") << QList<int> { 2 };
    QTest::newRow("tiled row shape") << QStringLiteral("H \n\nH \n\n") << QList<int> { 0, 2 };
}

// Each H's ink lies in its own band of rows, line k's top at y + k × pitch.
void TestTextEngine::line_breaks()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, at);
    Font f = load(kLatinFont, 20);
    const int pitch = f.ascender() + 4;
    AlphaMask one(60, 300), many(60, 300);
    draw_text(one, f, u"H", 3, 5, pitch, 255);
    draw_text(many, f, text, 3, 5, pitch, 255);
    AlphaMask expected(60, 300);
    // Builds the expected layer from single-line drawings, so that break handling plays no part in
    // it. The bands do not overlap, which makes the order of the calls irrelevant.
    for (int k : at)
        draw_text(expected, f, u"H", 3, 5 + k * pitch, pitch, 255);
    QCOMPARE(many.alpha, expected.alpha);
    // Guards the comparison above, which two blank layers would also pass.
    QVERIFY(!all_zero(one));
}

void TestTextEngine::fractional_anchors_round_half_up_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("rx");
    QTest::addColumn<int>("ry");
    QTest::newRow("halves go up") << 10.5 << 20.5 << 11 << 21;
    QTest::newRow("just below a half goes down") << 10.4999 << 20.4999 << 10 << 20;
    QTest::newRow("just above a half goes up") << 10.5001 << 19.75 << 11 << 20;
    // 109 * 0.6 is 65.4 and goes to 65; 109 * 0.75 is 81.75 and goes to 82.
    QTest::newRow("0.6 x 109") << 109 * 0.6 << 109 * 0.75 << 65 << 82;
    // The rule is floor(v + 0.5), so -0.5 gives 0 where std::round, which takes halves away from
    // zero, would give -1. In the next row -2.5 gives -2, not -3.
    QTest::newRow("minus a half goes up to zero") << -0.5 << -0.5 << 0 << 0;
    QTest::newRow("minus one and a half goes to minus one") << -1.5 << -2.5 << -1 << -2;
    // Separates flooring from truncation: -0.6 + 0.5 is -0.1, which floors to -1 but would
    // truncate to 0.
    QTest::newRow("negative fraction to nearest") << -0.6 << 3.2 << -1 << 3;
}

void TestTextEngine::fractional_anchors_round_half_up()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, rx);
    QFETCH(int, ry);
    Font f = load(kLatinFont, 24);
    AlphaMask got(140, 130), want(140, 130);
    draw_text(got, f, u"Ag", x, y, 30, 200);
    draw_text(want, f, u"Ag", rx, ry, 30, 200);
    QVERIFY(!all_zero(want));
    QCOMPARE(got.alpha, want.alpha);
}

// The offsets are relative to the 60 by 40 layer of the test, so x = 60 is the first column past
// its right edge. visible says whether any ink should remain.
void TestTextEngine::clipping_equals_crop_of_unclipped_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("visible");
    QTest::newRow("inside") << 20 << 5 << 2 << true;
    QTest::newRow("off the left") << 40 << -25 << 0 << true;
    QTest::newRow("off the top") << 40 << 2 << -20 << true;
    QTest::newRow("off the right") << 40 << 40 << 0 << true;
    QTest::newRow("off the bottom") << 40 << 0 << 20 << true;
    QTest::newRow("larger than the layer on every side") << 150 << -30 << -60 << true;
    QTest::newRow("wholly left") << 40 << -400 << 0 << false;
    QTest::newRow("wholly above") << 40 << 0 << -200 << false;
    QTest::newRow("wholly right") << 40 << 60 << 0 << false;
    QTest::newRow("wholly below") << 40 << 0 << 90 << false;
}

// A small layer must hold exactly the matching part of the same text drawn on a large one.
void TestTextEngine::clipping_equals_crop_of_unclipped()
{
    QFETCH(int, size);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, visible);
    // The margin has to hold whatever the small layer cuts off: the row at x = -400 starts at
    // column 100 of the large layer, still inside it. Whole-pixel margins also leave the rounding
    // of the anchor unchanged.
    constexpr int kW = 60, kH = 40, kMargin = 500;
    Font f = load(kLatinFont, size);
    const QString text = QStringLiteral("Wg|ÅjQ");
    AlphaMask small(kW, kH), large(kW + 2 * kMargin, kH + 2 * kMargin);
    draw_text(small, f, text, x, y, f.ascender() + 4, 255);
    draw_text(large, f, text, x + kMargin, y + kMargin, f.ascender() + 4, 255);
    AlphaMask crop(kW, kH);
    for (int r = 0; r < kH; ++r)
        std::copy_n(large.row(r + kMargin).data() + kMargin, kW, crop.row(r).data());
    QCOMPARE(small.alpha, crop.alpha);
    // Keeps the comparison from passing on two blank layers, and shows that the rows placed wholly
    // outside really draw nothing.
    QCOMPARE(!all_zero(small), visible);
}

void TestTextEngine::line_raster_stays_inside_clip()
{
    Font f = load(kLatinFont, 60);
    // In turn: a clip around the whole line, one inside it, one across the origin, a single pixel,
    // and an inverted one whose x1 is below x0.
    const ClipRect clips[]
        = { { 0, 0, 1000, 1000 }, { 10, 5, 30, 25 }, { -5, -5, 3, 3 }, { 50, 60, 51, 61 }, { 20, 0, 10, 50 } };
    for (const ClipRect& clip : clips) {
        const LineRaster r = f.render_line(u"Wgjy AV", clip);
        if (r.empty())
            continue;
        QVERIFY(r.left >= clip.x0 && r.top >= clip.y0);
        QVERIFY(r.left + r.width <= clip.x1 && r.top + r.height <= clip.y1);
        // Coverage is packed without row padding; over_clip relies on this when it indexes by y *
        // width + x.
        QCOMPARE(r.coverage.size(), std::size_t(r.width) * std::size_t(r.height));
    }
    // The loop skips empty rasters, so the inverted clip, whose width would be -10, is checked
    // here by itself.
    QVERIFY(f.render_line(u"W", { 20, 0, 10, 50 }).empty());
}

void TestTextEngine::full_coverage_paints_exactly_the_ink()
{
    Font f = load(kWideFont, 40);
    for (int ink : { 1, 128, 200, 255 }) {
        AlphaMask layer(60, 60);
        draw_text(layer, f, u"\u2588", 5, 5, 44, std::uint8_t(ink)); // full block
        const InkBox box = ink_box(layer);
        // Makes sure that the loops below have an interior to look at.
        QVERIFY(box.x1 - box.x0 > 10 && box.y1 - box.y0 > 20);
        // Leaves out the outermost ring, whose pixels the block may cover only in part; inside it
        // coverage is full and must give the ink value itself, even for an ink of 1.
        for (int y = box.y0 + 1; y < box.y1; ++y)
            for (int x = box.x0 + 1; x < box.x1; ++x)
                QCOMPARE(int(layer.row(y)[x]), ink);
        // The maximum takes in the border too, so no pixel may exceed the ink.
        QCOMPARE(int(*std::max_element(layer.alpha.begin(), layer.alpha.end())), ink);
        QCOMPARE(layer.row(0)[0], std::uint8_t(0));
    }
}

// Adding coverage would darken A's edges when it is drawn twice, for example 100 + 100 = 200,
// while the maximum stays at 100. The rasters of A, V and the mix differ in extent, so they are
// spread over the clip before comparing.
void TestTextEngine::overlapping_glyphs_combine_by_max()
{
    Font f = load(kLatinFont, 40);
    const ClipRect clip { -10, -10, 60, 60 };
    std::vector<ShapedGlyph> a = f.shape_line(u"A");
    std::vector<ShapedGlyph> v = f.shape_line(u"V");
    std::vector<ShapedGlyph> both { a[0], v[0], a[0] }; // A twice and V, all at the same pen
    const auto ca = over_clip(f.render_glyphs(a, clip), clip);
    const auto cv = over_clip(f.render_glyphs(v, clip), clip);
    const auto cboth = over_clip(f.render_glyphs(both, clip), clip);
    std::vector<std::uint8_t> expected(ca.size());
    for (std::size_t i = 0; i < ca.size(); ++i)
        expected[i] = std::max(ca[i], cv[i]);
    QCOMPARE(cboth, expected);
}

// Both features show in the shaped glyphs alone, without drawing. The pen of the second glyph
// reveals kerning, and the glyph count reveals a ligature.
void TestTextEngine::kerning_and_ligatures()
{
    Font latin = load(kLatinFont, 40);
    // Kerning pulls V under A; H gets A's plain advance.
    const auto av = latin.shape_line(u"AV");
    const auto ah = latin.shape_line(u"AH");
    QCOMPARE(av.size(), std::size_t(2));
    QVERIFY2(av[1].x < ah[1].x, qPrintable(QStringLiteral("%1 %2").arg(av[1].x).arg(ah[1].x)));

    // DejaVu Sans joins f and i into one glyph, unlike f and i apart.
    Font wide = load(kWideFont, 40);
    const auto fi = wide.shape_line(u"fi");
    QCOMPARE(fi.size(), std::size_t(1));
    // One glyph alone would also result if the i were dropped, so it must differ from the plain f.
    QVERIFY(fi[0].glyph_id != wide.shape_line(u"f")[0].glyph_id);
}

void TestTextEngine::arabic_letters_join()
{
    Font f = load(kWideFont, 40);
    const QString word = QStringLiteral("سلام"); // seen, lam, alef, meem: lam-alef is one ligature
    const auto joined = f.shape_line(word);
    QVERIFY(!joined.empty());
    QVERIFY(joined.size() < std::size_t(word.size()));
    for (const ShapedGlyph& g : joined)
        QVERIFY(g.glyph_id != 0);
    // The initial seen is another glyph than the seen standing alone.
    const auto seen_alone = f.shape_line(u"س");
    // Looks for the first letter by its cluster and not by its place in the vector, since the
    // visual order puts it at the far end.
    const auto first = std::find_if(joined.begin(), joined.end(), [](const ShapedGlyph& g) { return g.cluster == 0; });
    QVERIFY(first != joined.end());
    QVERIFY(first->glyph_id != seen_alone[0].glyph_id);
    // Right to left: the first letter is the rightmost glyph.
    QCOMPARE(first->x, std::max_element(joined.begin(), joined.end(), [](auto& a, auto& b) { return a.x < b.x; })->x);
}

void TestTextEngine::hebrew_runs_right_to_left()
{
    Font f = load(kWideFont, 40);
    const auto glyphs = f.shape_line(u"שלום");
    // The four letters are typed as 0 to 3 but listed from the left, so the last letter comes
    // first.
    QCOMPARE(clusters(glyphs), (std::vector<std::uint32_t> { 3, 2, 1, 0 }));
    for (std::size_t i = 1; i < glyphs.size(); ++i)
        QVERIFY(glyphs[i].x > glyphs[i - 1].x);
    for (const ShapedGlyph& g : glyphs)
        QVERIFY(g.glyph_id != 0);
}

void TestTextEngine::mixed_directions_in_visual_order_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("order"); // clusters of the glyphs, left to right
    // The Latin letters and blanks keep their places, and only the Hebrew at 3 to 6 is reversed.
    QTest::newRow("Hebrew inside Latin") << QStringLiteral("ab שלום cd") << QList<int> { 0, 1, 2, 6, 5, 4, 3, 7, 8, 9 };
    // The first strong letter is Hebrew, so the whole line runs right to left: "ab" at 3 and 4
    // moves to the left end but keeps its own order.
    QTest::newRow("Latin inside a Hebrew paragraph") << QStringLiteral("של ab") << QList<int> { 3, 4, 2, 1, 0 };
    // Cluster 7 is absent because lam at 6 and alef at 7 merge into one glyph, which carries the
    // lower index.
    QTest::newRow("Hebrew then Arabic in one right-to-left run")
        << QStringLiteral("שלום سلام") << QList<int> { 8, 6, 5, 4, 3, 2, 1, 0 };
    QTest::newRow("number stays left to right in Hebrew") << QStringLiteral("ש 12") << QList<int> { 2, 3, 1, 0 };
    QTest::newRow("right-to-left override reverses Latin")
        << QStringLiteral("\u202Eabc\u202C") << QList<int> { 3, 2, 1 };
    QTest::newRow("left-to-right override keeps Hebrew as typed")
        << QStringLiteral("\u202Dשל\u202C") << QList<int> { 1, 2 };
    // The isolate marks stand at 2 and 5 and are left out of the expected order; between them 3
    // and 4 swap, while the text around stays left to right.
    QTest::newRow("isolate keeps its Hebrew together")
        << QStringLiteral("a \u2067של\u2069 b") << QList<int> { 0, 1, 4, 3, 6, 7 };
}

// Bidi controls draw nothing, and where they stand is of no matter: compare the other glyphs.
void TestTextEngine::mixed_directions_in_visual_order()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, order);
    Font f = load(kWideFont, 30);
    const auto glyphs = f.shape_line(text);
    std::vector<std::uint32_t> seen;
    for (std::uint32_t c : clusters(glyphs)) {
        const char16_t u = text[qsizetype(c)].unicode();
        // Covers the embedding and override controls with their terminator, then the isolates with
        // theirs.
        if (!((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)))
            seen.push_back(c);
    }
    QCOMPARE(seen, std::vector<std::uint32_t>(order.begin(), order.end()));
    // Equal positions are allowed, since a control that draws nothing may share the pen of its
    // neighbour.
    for (std::size_t i = 1; i < glyphs.size(); ++i)
        QVERIFY(glyphs[i].x >= glyphs[i - 1].x);
}

void TestTextEngine::missing_characters_draw_the_missing_glyph_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Arabic letter") << QStringLiteral("س");
    QTest::newRow("Chinese") << QStringLiteral("水");
    QTest::newRow("private use") << QStringLiteral("\uE000");
    // Two UTF-16 units forming one character, so a single missing glyph is expected and not one
    // for each surrogate.
    QTest::newRow("outside the BMP") << QStringLiteral("\U0001D11E");
}

void TestTextEngine::missing_characters_draw_the_missing_glyph()
{
    QFETCH(QString, text);
    Font f = load(kLatinFont, 40);
    const auto glyphs = f.shape_line(text);
    QCOMPARE(glyphs.size(), std::size_t(1));
    QCOMPARE(glyphs[0].glyph_id, 0u);
    const ClipRect clip { -20, -20, 80, 80 };
    const LineRaster drawn = f.render_line(text, clip);
    QVERIFY(!drawn.empty());
    QVERIFY(std::any_of(drawn.coverage.begin(), drawn.coverage.end(), [](std::uint8_t c) { return c > 128; }));
    // A default ShapedGlyph stands for glyph 0 at the start of the line, which must draw the same
    // as the shaped text.
    const std::vector<ShapedGlyph> notdef { ShapedGlyph {} };
    QCOMPARE(over_clip(drawn, clip), over_clip(f.render_glyphs(notdef, clip), clip));
}

void TestTextEngine::glyph_cache_rasterises_each_glyph_once()
{
    Font f = load(kLatinFont, 40);
    // Wide enough that no glyph is skipped for lying outside, which would upset the counts below.
    const ClipRect clip { 0, 0, 10000, 100 };
    QCOMPARE(f.rasterisations(), std::size_t(0));
    const LineRaster first = f.render_line(u"abcabc", clip);
    // Six letters but three distinct glyphs. The count is a running total for this Font, so the
    // second drawing must leave it at 3, and the d that comes later raises it to 4.
    QCOMPARE(f.rasterisations(), std::size_t(3));
    const LineRaster again = f.render_line(u"abcabc", clip);
    QCOMPARE(f.rasterisations(), std::size_t(3));
    QCOMPARE(again.coverage, first.coverage);
    (void)f.render_line(u"cab d", clip); // the blank has no ink and is never rasterised
    QCOMPARE(f.rasterisations(), std::size_t(4));
    AlphaMask layer(400, 200);
    // Other lines, letter orders and a fractional anchor add nothing, because the anchor is
    // rounded to whole pixels and the cached glyphs fit anywhere.
    draw_text(layer, f, u"dcba\ndcba\nabcd", 0.5, 0.5, 44, 255);
    QCOMPARE(f.rasterisations(), std::size_t(4));
}

void TestTextEngine::glyphs_outside_the_clip_are_not_rasterised()
{
    Font f = load(kLatinFont, 40);
    QString text;
    for (int i = 0; i < 100000; ++i)
        text += QChar(u'a' + i % 26);
    const LineRaster r = f.render_line(text, { 0, 0, 30, 50 });
    QVERIFY(!r.empty());
    QVERIFY(r.left + r.width <= 30);
    // At size 40 the a advances about 22 pixels, so only a and b can reach the 30 columns of the
    // clip, however long the text is.
    QVERIFY(f.rasterisations() <= 2);

    // Text that ends left of the layer: nothing rasterised.
    Font g = load(kLatinFont, 40);
    AlphaMask layer(100, 100);
    // Even at a full em of 40 pixels for each letter the text would span 4,000,000 pixels, well
    // short of the 10,000,000 it is moved left. A second Font is used because the counter of the
    // first is no longer zero.
    draw_text(layer, g, text, -1e7, 0, 44, 255);
    QVERIFY(all_zero(layer));
    QCOMPARE(g.rasterisations(), std::size_t(0));
}

// Marks past the first 30 on one letter are shaped apart (for speed) but none is lost.
void TestTextEngine::long_mark_sequences_keep_every_mark()
{
    Font f = load(kWideFont, 20);
    QString text = QStringLiteral("x");
    for (int i = 0; i < 100; ++i)
        text += QChar(0x0301);
    text += QStringLiteral("y");
    const auto glyphs = f.shape_line(text);
    // x, 100 marks and y. Unicode has no precomposed x with acute, so no mark can merge into its
    // letter.
    QCOMPARE(glyphs.size(), std::size_t(102));
    const auto order = clusters(glyphs);
    // Sorted but not strictly, since marks may share the cluster of their letter. Splitting the
    // sequence must not reorder it or restart the numbering, so y still has to report index 101.
    QVERIFY(std::is_sorted(order.begin(), order.end()));
    QCOMPARE(order.back(), 101u);
    for (std::size_t i = 1; i <= 100; ++i)
        QCOMPARE(glyphs[i].glyph_id, glyphs[1].glyph_id);
    QCOMPARE(glyphs[101].x, f.shape_line(u"xy")[1].x); // marks take no room, split or not
}

void TestTextEngine::hostile_texts_stay_bounded_data()
{
    QTest::addColumn<QString>("text");
    QString marks = QStringLiteral("a");
    for (int i = 0; i < 20000; ++i)
        marks += QChar(0x0301 + i % 8);
    QString mixed;
    // Switches script every three characters, which makes 667 short runs out of 2000 characters.
    // The 27 values from U+05D0 are the Hebrew letters with their final forms.
    for (int i = 0; i < 2000; ++i)
        mixed += (i / 3) % 2 ? QChar(0x05D0 + i % 27) : QChar(u'a' + i % 26);
    QString zwj;
    for (int i = 0; i < 2000; ++i)
        zwj += QStringLiteral("👩\u200D👩\u200D👧\u200D👦");
    QString controls;
    // The values 0 to 31 include line feed and carriage return, so this text also breaks into a
    // great many lines.
    for (int i = 0; i < 20000; ++i)
        controls += QChar(i % 32) + QStringLiteral("\uFFFF\uFEFF");
    QString overrides;
    // Each round opens three levels and closes none, so 5000 rounds go far beyond the 125 levels
    // that the Unicode bidirectional algorithm allows.
    for (int i = 0; i < 5000; ++i)
        overrides += QStringLiteral("\u202E\u2067x\u202Dש");
    QString surrogates;
    // The b parts each high surrogate from the low one after it, and the next round starts with a
    // high one again, so no valid pair ever forms.
    for (int i = 0; i < 5000; ++i)
        surrogates += QString(QChar(0xD800 + i % 64)) + QChar(u'b') + QChar(0xDC00 + i % 64) + QChar(0xDC00);
    QTest::newRow("20000 combining marks on one letter") << marks;
    QTest::newRow("2000 mixed LTR and RTL") << mixed;
    QTest::newRow("emoji ZWJ sequences") << zwj;
    QTest::newRow("controls, U+FFFF and BOMs") << controls;
    QTest::newRow("unbalanced bidi overrides and isolates") << overrides;
    QTest::newRow("lone and reversed surrogates") << surrogates;
}

// Long hostile texts draw only their visible start: few glyphs rasterised, none outside the layer.
void TestTextEngine::hostile_texts_stay_bounded()
{
    QFETCH(QString, text);
    Font f = load(kWideFont, 20);
    AlphaMask layer(120, 60);
    draw_text(layer, f, text, 0, 10, 24, 255);
    // The counter sees a cached glyph only once, so this limits distinct glyphs. With tops at 10,
    // 34 and 58, no more than three lines start within the 60 rows.
    QVERIFY2(f.rasterisations() < 120, qPrintable(QString::number(f.rasterisations())));
}

void TestTextEngine::fonts_on_several_threads()
{
    AlphaMask reference(200, 60);
    {
        Font f = load(kWideFont, 30);
        draw_text(reference, f, u"Quillora سلام", 0, 0, 34, 255);
    }
    // Sized before any thread starts and not resized afterwards, so the references held by the
    // threads stay valid.
    std::vector<AlphaMask> results(6, AlphaMask(200, 60));
    std::vector<std::thread> threads;
    for (auto& layer : results)
        threads.emplace_back([&layer] {
            for (int i = 0; i < 20; ++i) {
                // Each pass loads its own Font and each thread writes only its own layer, so the
                // threads share no object of this test. Loading 20 times over makes loads and
                // releases overlap with drawing in other threads.
                Font f = load(kWideFont, 30);
                layer = AlphaMask(200, 60);
                draw_text(layer, f, u"Quillora سلام", 0, 0, 34, 255);
            }
        });
    // All threads are joined before any comparison: a failing QCOMPARE returns from the slot, and
    // destroying a std::thread that is still joinable ends the program.
    for (auto& t : threads)
        t.join();
    for (const auto& layer : results)
        QCOMPARE(layer.alpha, reference.alpha);
}

// Runs on QCoreApplication, so no display is needed. The moc output is included below because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestTextEngine)
#include "test_text_engine.moc"
