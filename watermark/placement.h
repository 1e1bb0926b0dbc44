#pragma once

#include "watermark/mark_style.h"
#include "watermark/text_engine.h"

namespace quillora {

// The font size that is percent of the picture's shorter side, rounded half up and held to
// the sizes the font engine is offered for (kFontSizeRange: 20 to 200 pixels).
[[nodiscard]] int relative_font_size(int width, int height, double percent);

// The placement's margin in pixels: as given, or that percent of the shorter side, rounded.
[[nodiscard]] int margin_pixels(const Placement& placement, int width, int height);

struct Origin {
    int x = 0;
    int y = 0;
};

// Where to anchor text whose ink box (relative to its anchor) is `box` so that the box sits at
// the named place of a W × H picture, `margin` pixels from the edges it is put against; centred
// axes split what is left, halves to the left and top. Not for Anchor::Default.
[[nodiscard]] Origin anchored_origin(int width, int height, const TextBox& box, Anchor anchor, int margin);

// Whether the box fits inside the margins.
[[nodiscard]] bool fits_inside(int width, int height, const TextBox& box, int margin);

// The size to try next when a box of size `size` is too large for the room: the size scaled by
// the tighter of the room's two ratios, at least one less than `size`.
[[nodiscard]] int shrunk_size(int size, const TextBox& box, int room_width, int room_height);

} // namespace quillora
