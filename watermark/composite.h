#pragma once

#include "watermark/alpha_mask.h"

#include <QImage>

#include <cstdint>
#include <span>

namespace quillora {

// Porter-Duff over of white with the given alpha onto straight RGBA8888 pixels, in place,
// rounded: over opaque pixels c + (255 - c) × a / 255; over transparent ones white with alpha a;
// alpha 0 leaves a pixel as it was.
void composite_white_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> alpha);

// The whole layer (of the picture's size) over the picture, split over all cores; the picture
// ends as straight RGBA8888 (converted in the same pass where row_to_rgba can). Throws
// std::bad_alloc when the picture's pixels cannot be had.
void composite_over(QImage& picture, const AlphaMask& layer);

// The picture as straight RGBA8888, converted in place when the format allows; a null picture
// when memory runs out.
[[nodiscard]] QImage to_straight_rgba(QImage picture);

// The straight 32-bit formats (RGB32, ARGB32, RGBX8888) whose rows row_to_rgba rewrites in place,
// so a pass over the pixels can convert each row just before it works on it.
[[nodiscard]] bool converts_rows_in_place(QImage::Format format);

// Rewrites one row of such a format as straight RGBA8888 (RGB32 and RGBX8888 become opaque).
// Call QImage::reinterpretAsFormat(Format_RGBA8888) once every row is done.
void row_to_rgba(std::span<std::uint8_t> row, QImage::Format format);

} // namespace quillora
