#pragma once

#include "watermark/mark_style.h"

#include <QImage>
#include <QRect>

#include <optional>
#include <string_view>

namespace quillora {

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" (hex digits, either case), rgb()/rgba() (0 to 255
// or percentages, alpha 0 to 1 or a percentage), or a CSS Color 4 name (case ignored);
// nothing for anything else.
[[nodiscard]] std::optional<Rgba> parse_color(std::string_view text);

// The colour's alpha times the transparency (both 0..255), rounded: the ink's alpha.
[[nodiscard]] std::uint8_t ink_alpha(const Rgba& color, int transparency);

// The mean Rec. 709 luma (0.2126 R + 0.7152 G + 0.0722 B on the stored sRGB values, 0..255) of
// the picture inside area, sampled on a grid of at most about 512 × 512 points; alpha ignored.
// An empty area gives the mean of the whole picture.
[[nodiscard]] double mean_luma(const QImage& picture, QRect area);

// White or near-black, whichever differs more from the luma: white up to the midpoint of the
// two inks' luma (140.5), near-black above it.
[[nodiscard]] Rgba contrast_ink(double luma);

} // namespace quillora
