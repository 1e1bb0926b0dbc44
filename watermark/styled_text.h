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

// The layers a mark is drawn in, bottom first: shadow, outline, fill (only those drawn), each
// with its ink. Every stamper draws and composites its layers in this order.
enum class LayerKind { Shadow, Outline, Fill };
struct MarkLayer {
    LayerKind kind = LayerKind::Fill;
    Rgba ink = kWhite;
};
[[nodiscard]] std::vector<MarkLayer> mark_layers(const MarkInks& inks);

// The inks of mark_layers, in the same order.
[[nodiscard]] std::vector<Rgba> layer_inks(const MarkInks& inks);

// One line's coverage per layer of mark_layers, and the ink of each. The shadow is the blurred union of fill and
// outline moved by (dx, dy).
struct StyledLine {
    std::vector<LineRaster> planes;
    std::vector<Rgba> inks;
};

[[nodiscard]] StyledLine style_line(
    Font& font, std::span<const ShapedGlyph> glyphs, const ClipRect& clip, const MarkInks& inks, int dx, int dy);

} // namespace quillora
