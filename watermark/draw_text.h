#pragma once

#include "watermark/alpha_mask.h"
#include "watermark/styled_text.h"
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

// The ink box of the text as draw_text would draw it with its anchor at (0, 0): the union of
// its lines' boxes, line k lowered by k × line_pitch. Empty when nothing inks.
[[nodiscard]] TextBox text_extent(Font& font, QStringView text, int line_pitch);

// The same box with the reach of outline and shadow added on every side (empty stays empty).
[[nodiscard]] TextBox styled_extent(const TextBox& box, const MarkInks& inks);

// Draws text as draw_text does into one layer per ink of the style (bottom first: shadow,
// outline, fill, only those drawn), each layer of the same size, each ink's alpha painted by
// coverage. The shadow is moved by the style's own offset.
void draw_styled_text(std::span<AlphaMask> layers, Font& font, QStringView text, double x, double y, int line_pitch,
    const MarkInks& inks);

// How many layers draw_styled_text fills for these inks.
[[nodiscard]] int styled_layer_count(const MarkInks& inks);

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
