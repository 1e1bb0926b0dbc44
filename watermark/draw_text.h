#pragma once

#include "watermark/alpha_mask.h"
#include "watermark/text_engine.h"

#include <QStringView>

#include <cstdint>

namespace quillora {

// Paints a rasterised line into the layer with its anchor at a whole pixel: each covered pixel
// takes ink alpha by coverage (paint_coverage), clipped to the layer on every side.
void paint_line(AlphaMask& layer, const LineRaster& line, int anchor_x, int anchor_y, std::uint8_t ink);

// Draws text into the layer with its top-left (first line's ascender line) at (x, y): the
// text split at line breaks, line k anchored at (x, y + k × line_pitch). Fractional anchors
// round to the nearest whole pixel, halves up, so every glyph bitmap is reused unchanged.
void draw_text(AlphaMask& layer, Font& font, QStringView text, double x, double y, int line_pitch, std::uint8_t ink);

// What draw_text paints on a width × height layer, kept as the box of the layer its lines cover
// (an empty mask when they cover nothing): the same alpha there, zero everywhere else.
struct MaskWindow {
    int left = 0;
    int top = 0;
    AlphaMask mask;
};
[[nodiscard]] MaskWindow draw_text_window(
    int width, int height, Font& font, QStringView text, double x, double y, int line_pitch, std::uint8_t ink);

} // namespace quillora
