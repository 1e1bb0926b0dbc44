#pragma once

#include "base/result.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quillora {

// One glyph of a shaped line, in display (left-to-right visual) order.
struct ShapedGlyph {
    std::uint32_t glyph_id = 0; // 0 is the font's missing-glyph shape
    std::uint32_t face = 0; // 0: the chosen font; others: the fallbacks that drew what it lacks
    std::uint32_t cluster = 0; // index of its first UTF-16 unit in the line
    int x = 0; // pen position of its origin from the line's left end, whole pixels
    int y = 0; // offset from the baseline, whole pixels, y down
};

// The part of a line that can be seen, relative to the line's anchor: [x0, x1) × [y0, y1).
struct ClipRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// The pixels a shaped line inks, relative to its anchor: [x0, x1) × [y0, y1); empty when it inks none.
struct TextBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
    [[nodiscard]] int width() const { return x1 - x0; }
    [[nodiscard]] int height() const { return y1 - y0; }
};

// One line of text as 8-bit coverage. Its anchor is the left end of the line's ascender
// line; column 0 and row 0 of the mask lie at (left, top) from the anchor.
struct LineRaster {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage; // width × height, overlapping glyphs combined by max

    [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
};

// Whether characters the font lacks are drawn from the installed fonts that have them.
enum class Fallback { None, Installed };

// Which face of a font file, and what draws the characters it lacks.
struct FaceChoice {
    int index = 0; // the face of a collection (.ttc)
    Fallback fallback = Fallback::None;
};

// A TrueType font at an em size in pixels, with its own glyph cache: each distinct glyph is
// rasterised once and reused. With Fallback::Installed, characters it lacks are drawn from the
// installed font that has them (found through fontconfig, only then); other characters it lacks
// draw its missing glyph.
// It renders plain coverage: the ink's alpha is applied by its callers (draw_text.h).
// One thread uses a Font at a time; Fonts on different threads share nothing (each has its
// own FreeType library).
class Font {
public:
    // A missing, unreadable, truncated or damaged file, or one that is no TrueType font, is an
    // error naming the file and saying what is wrong with it.
    [[nodiscard]] static Result<Font> load(const QString& path, int pixel_size, const FaceChoice& choice = {});

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    [[nodiscard]] int pixel_size() const;
    [[nodiscard]] int ascender() const; // ascender line to baseline, whole pixels
    [[nodiscard]] int descender() const; // baseline to descender line, whole pixels, positive

    // Shapes one line (HarfBuzz: kerning, ligatures, joining) after ordering it for display
    // (ICU bidi). Line breaks are not expected here.
    [[nodiscard]] std::vector<ShapedGlyph> shape_line(QStringView line);

    // Shapes and rasterises one line; glyphs wholly outside clip are skipped, and the mask
    // covers no more than clip.
    [[nodiscard]] LineRaster render_line(QStringView line, const ClipRect& clip);

    // Rasterises glyphs that shape_line returned, as render_line does, so that a line drawn
    // many times is shaped once.
    [[nodiscard]] LineRaster render_glyphs(std::span<const ShapedGlyph> glyphs, const ClipRect& clip);

    // The glyphs' outlines stroked on both sides by radius pixels (FreeType's stroker, round
    // joins), as render_glyphs gives the plain ones: the mask an outline is drawn from.
    [[nodiscard]] LineRaster render_stroked(std::span<const ShapedGlyph> glyphs, const ClipRect& clip, int radius);

    // The box the glyphs would ink (from their hinted outlines, as rasterising gives them).
    [[nodiscard]] TextBox ink_box(std::span<const ShapedGlyph> glyphs);

    // Sets a new em size; the glyph cache starts afresh. Shaped glyphs of the old size must not be reused.
    [[nodiscard]] Status set_pixel_size(int pixel_size);

    // How many glyph bitmaps this font has rasterised so far (each distinct visible glyph once).
    [[nodiscard]] std::size_t rasterisations() const;

    // The characters shaped since the last call that neither the font nor (with the fallback)
    // any installed font draws, each once.
    [[nodiscard]] std::vector<char32_t> take_missing_characters();

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace quillora
