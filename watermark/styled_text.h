#pragma once

#include "watermark/mark_style.h"
#include "watermark/text_engine.h"

#include <span>
#include <vector>

namespace quillora {

// What one picture's mark is drawn with. Each colour's alpha is already the ink's alpha.
struct MarkInks {
    Rgba fill = kWhite;
    Rgba outline = kBlack;
    int outline_width = 0; // 0: no outline
    Rgba shadow = kBlack;
    bool shadow_on = false;
    int shadow_dx = 0;
    int shadow_dy = 0;
    int shadow_blur = 0;

    [[nodiscard]] bool plain() const { return outline_width == 0 && !shadow_on; }
};

// The inks of a style at the given transparency, with the fill colour as chosen for the picture.
[[nodiscard]] MarkInks mark_inks(const MarkStyle& style, int transparency, const Rgba& fill_color);

// How far outline and shadow reach beyond the text's ink on any side.
[[nodiscard]] int style_reach(const MarkInks& inks);

// One line's coverage per layer, bottom first (shadow, outline, fill; only those drawn), and
// the ink of each. The shadow is the blurred union of fill and outline moved by (dx, dy).
struct StyledLine {
    std::vector<LineRaster> planes;
    std::vector<Rgba> inks;
};

[[nodiscard]] StyledLine style_line(
    Font& font, std::span<const ShapedGlyph> glyphs, const ClipRect& clip, const MarkInks& inks, int dx, int dy);

} // namespace quillora
