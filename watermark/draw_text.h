#pragma once

#include "watermark/alpha_mask.h"
#include "watermark/styled_text.h"
#include "watermark/text_engine.h"

#include <QStringView>

#include <cstdint>

namespace quillora {

// The distance between the lines of a text, from one ascender line to the next: the ascender
// and 4 pixels.
[[nodiscard]] constexpr int line_pitch(int ascender) { return ascender + 4; }
[[nodiscard]] inline int line_pitch(const Font& font) { return line_pitch(font.ascender()); }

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

// Draws text as draw_text does into one layer per layer of mark_layers (in its order), each
// of the same size, each ink's alpha painted by
// coverage. The shadow is moved by the style's own offset.
void draw_styled_text(std::span<AlphaMask> layers, Font& font, QStringView text, double x, double y, int line_pitch,
    const MarkInks& inks);

} // namespace quillora
