// Arbitrary text, one of the five fonts and a size → the text engine: shaping (with and without
// the installed fonts drawing what the font lacks), one clipped line's raster, its outline, and
// multi-line drawing into a small layer. The last byte picks the font (its value mod 5) and, by
// its value / 5, an outline radius (bits 0-1) and whether the text is UTF-16 (bit 2), so that
// lone surrogates reach the engine; otherwise it is UTF-8.
//
// Oracles: every glyph's cluster lies inside its line; shaping is the same twice; a text the
// font covers shapes the same with the fallback as without it; a character reported missing is
// in the line, once; a line's raster has width × height coverage and stays inside its clip and
// the glyphs' ink box.

#include "fuzz/oracle.h"
#include "base/settings.h"
#include "watermark/alpha_mask.h"
#include "watermark/draw_text.h"
#include "watermark/font_lookup.h"
#include "watermark/text_engine.h"

#include <FuzzedDataProvider.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

using quillora::fuzzing::fail;

namespace {

// Longer texts only repeat what shorter ones reach, slower.
constexpr std::size_t kMaxTextBytes = 1024;

// Loading a font and its fallbacks costs far more than shaping a line, so each font is loaded
// once per process and only resized per input (which starts its glyph cache afresh).
struct FontPair {
    std::optional<quillora::Font> plain; // Fallback::None
    std::optional<quillora::Font> fallback; // Fallback::Installed
};
std::array<FontPair, quillora::kFontTypes.size()> fonts;

quillora::Font load_font(std::size_t index, quillora::Fallback fallback)
{
    auto font = quillora::Font::load(
        quillora::font_path(QStringLiteral(QUILLORA_ASSETS), quillora::kFontTypes[index].stem), 20, { 0, fallback });
    if (!font)
        fail("a deployed font does not load", font.error());
    return std::move(*font);
}

quillora::Font& sized(quillora::Font& font, int pixel_size)
{
    if (!font.set_pixel_size(pixel_size))
        fail("a deployed font cannot be sized", std::to_string(pixel_size));
    return font;
}

// The code points of a line as the engine walks them: a lone surrogate stands for itself.
std::set<char32_t> code_points(const QString& line)
{
    std::set<char32_t> out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t u = line[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < line.size() && QChar::isLowSurrogate(line[i + 1].unicode())) {
            out.insert(QChar::surrogateToUcs4(u, line[i + 1].unicode()));
            ++i;
        } else {
            out.insert(u);
        }
    }
    return out;
}

// The code point whose first UTF-16 unit is at index i (a lone surrogate stands for itself).
char32_t code_point_at(const QString& line, std::uint32_t i)
{
    const char16_t u = line[qsizetype(i)].unicode();
    if (QChar::isHighSurrogate(u) && qsizetype(i) + 1 < line.size()
        && QChar::isLowSurrogate(line[qsizetype(i) + 1].unicode()))
        return QChar::surrogateToUcs4(u, line[qsizetype(i) + 1].unicode());
    return u;
}

// Characters drawn with the font of the one before them, which may lack them: marks, controls
// and default ignorables, by ICU's tables as the engine reads them (Qt's may be older).
bool follows_its_base(char32_t c)
{
    const auto u = static_cast<UChar32>(c);
    return (U_GET_GC_MASK(u) & (U_GC_M_MASK | U_GC_CC_MASK | U_GC_CF_MASK)) != 0
        || u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool same_glyphs(const std::vector<quillora::ShapedGlyph>& a, const std::vector<quillora::ShapedGlyph>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.glyph_id == y.glyph_id && x.face == y.face && x.cluster == y.cluster && x.x == y.x && x.y == y.y;
    });
}

void check_raster(const quillora::LineRaster& raster, const quillora::ClipRect& clip, const quillora::TextBox& ink)
{
    if (raster.empty())
        return;
    if (raster.coverage.size() != std::size_t(raster.width) * std::size_t(raster.height))
        fail("coverage is not width x height");
    if (raster.left < clip.x0 || raster.top < clip.y0 || raster.left + raster.width > clip.x1
        || raster.top + raster.height > clip.y1)
        fail("raster outside its clip");
    if (raster.left < ink.x0 || raster.top < ink.y0 || raster.left + raster.width > ink.x1
        || raster.top + raster.height > ink.y1)
        fail("raster outside the glyphs' ink box");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // fontconfig reads its configuration and caches on first use: once here, not in an input.
    (void)quillora::fonts_drawing(U'\u6c34');
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        fonts[i].plain = load_font(i, quillora::Fallback::None);
        fonts[i].fallback = load_font(i, quillora::Fallback::Installed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto choice = input.ConsumeIntegral<std::uint8_t>();
    const std::size_t font_index = choice % fonts.size();
    const int stroke_radius = (choice / int(fonts.size())) & 3;
    const bool utf16 = ((choice / int(fonts.size())) & 4) != 0;
    const int pixel_size = input.ConsumeIntegralInRange(1, 300);
    quillora::ClipRect clip;
    clip.x0 = input.ConsumeIntegralInRange(-2000, 2000);
    clip.y0 = input.ConsumeIntegralInRange(-2000, 2000);
    clip.x1 = clip.x0 + input.ConsumeIntegralInRange(-10, 1500);
    clip.y1 = clip.y0 + input.ConsumeIntegralInRange(-10, 1500);
    const double x = input.ConsumeFloatingPointInRange(-3000.0, 3000.0);
    const double y = input.ConsumeFloatingPointInRange(-3000.0, 3000.0);
    const int pitch = input.ConsumeIntegralInRange(-50, 400);
    const auto ink = input.ConsumeIntegral<std::uint8_t>();
    std::string bytes = input.ConsumeRemainingBytesAsString();
    bytes.resize(std::min(bytes.size(), kMaxTextBytes));
    const QString text = utf16 ? QString(reinterpret_cast<const QChar*>(bytes.data()), qsizetype(bytes.size() / 2))
                               : QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));

    quillora::Font& plain = sized(*fonts[font_index].plain, pixel_size);
    quillora::Font& font = sized(*fonts[font_index].fallback, pixel_size);
    (void)plain.take_missing_characters();
    (void)font.take_missing_characters();

    // shape_line and render_line take one line; draw_text splits at line breaks itself.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));

    const std::vector<quillora::ShapedGlyph> alone = plain.shape_line(line);
    const bool covered = plain.take_missing_characters().empty();
    const std::vector<quillora::ShapedGlyph> glyphs = font.shape_line(line);
    for (const auto& glyph : glyphs)
        if (glyph.cluster >= std::uint32_t(line.size()) && !line.isEmpty())
            fail("cluster outside the line");
    if (covered && !same_glyphs(alone, glyphs))
        fail("a text the font covers shapes differently with the fallback");

    // The fallback's faces are now loaded and its choices remembered: nothing may change.
    const std::vector<char32_t> missing = font.take_missing_characters();
    if (!same_glyphs(glyphs, font.shape_line(line)))
        fail("shaping the same line twice differs");
    const std::set<char32_t> in_line = code_points(line);
    const std::set<char32_t> reported(missing.begin(), missing.end());
    if (reported.size() != missing.size())
        fail("a missing character reported twice");
    for (const char32_t c : missing)
        if (!in_line.contains(c))
            fail("a missing character not in the line", std::to_string(std::uint32_t(c)));
    // The missing glyph is drawn only for a cluster holding what no installed font has, or a
    // mark or control that follows its base's font.
    std::vector<std::uint32_t> starts;
    for (const auto& glyph : glyphs)
        starts.push_back(glyph.cluster);
    std::sort(starts.begin(), starts.end());
    for (const auto& glyph : glyphs) {
        if (glyph.glyph_id != 0)
            continue;
        const auto next = std::upper_bound(starts.begin(), starts.end(), glyph.cluster);
        const std::uint32_t end = next == starts.end() ? std::uint32_t(line.size()) : *next;
        bool explained = false;
        for (std::uint32_t i = glyph.cluster; i < end && !explained; ++i) {
            const char32_t c = code_point_at(line, i);
            explained = reported.contains(c) || follows_its_base(c);
        }
        if (!explained)
            fail("a missing glyph for characters reported as drawn",
                QString(line.mid(glyph.cluster, end - glyph.cluster)).toStdString());
    }

    const quillora::TextBox box = font.ink_box(glyphs);
    check_raster(font.render_line(line, clip), clip, box);
    if (stroke_radius > 0) {
        const quillora::LineRaster stroked = font.render_stroked(glyphs, clip, stroke_radius);
        const quillora::TextBox reach { box.x0 - stroke_radius - 1, box.y0 - stroke_radius - 1,
            box.x1 + stroke_radius + 1, box.y1 + stroke_radius + 1 };
        check_raster(stroked, clip, reach);
    }

    quillora::AlphaMask layer(257, 131);
    quillora::paint_line(layer, font.render_glyphs(glyphs, clip), int(x) % 400, int(y) % 400, ink);
    quillora::draw_text(layer, font, text, x, y, pitch, ink);
    return 0;
}
