#pragma once

#include "watermark/mark_style.h"
#include "watermark/text_engine.h"

#include <functional>

namespace quillora {

// The font size that is percent of the picture's given side (the shorter by default), rounded
// half up, at least the smallest size the window offers (20 pixels) and at most that side.
[[nodiscard]] int relative_font_size(int width, int height, double percent, SizeSide side = SizeSide::Short);

// The style with its lengths given in percent of the text size turned into pixels for a line
// drawn at font_size, rounded half away from zero; a relative outline is at least 1 pixel.
[[nodiscard]] MarkStyle resolved_lengths(MarkStyle style, int font_size);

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

// Shrinking stops here: smaller text is no longer a readable mark, and is clipped instead.
inline constexpr int kSmallestShrunkSize = 8;

// How much a box must shrink to fit inside the margins: the tighter of the room's two ratios
// (0 or less when there is no room).
[[nodiscard]] double fit_factor(int width, int height, const TextBox& box, int margin);

// One shrink step: size scaled by factor (held at 0 or more), at least one less than size, and
// never below least.
[[nodiscard]] int shrunk_size(int size, double factor, int least);

// The font at a new size; a size it refuses throws std::runtime_error with the engine's words.
void resize_font(Font& font, int size);

// The font one shrink step smaller (never below kSmallestShrunkSize); false when it cannot get
// smaller.
[[nodiscard]] bool shrink_font(Font& font, double factor);

// --fit shrink: while the box measure() gives is not empty and does not fit inside the margins,
// step(fit_factor) makes the mark smaller and says whether it could. Returns the last box.
TextBox shrink_to_fit(int width, int height, int margin, const std::function<TextBox()>& measure,
    const std::function<bool(double factor)>& step);

} // namespace quillora
