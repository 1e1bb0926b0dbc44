#pragma once

#include "watermark/alpha_mask.h"
#include "watermark/mark_style.h"

#include <QImage>

#include <cstdint>
#include <span>

namespace quillora {

// Porter-Duff over of white with the given alpha onto straight RGBA8888 pixels, in place,
// rounded: over opaque pixels c + (255 - c) × a / 255; over transparent ones white with alpha a;
// alpha 0 leaves a pixel as it was.
void composite_white_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> alpha);

// Straight-alpha over of a colour (its own alpha ignored: the row's alpha is the ink's) onto
// straight RGBA8888 pixels, in place, rounded half up in exact integers: with
// den = 255 a + d (255 - a) the alpha becomes den / 255 and each channel
// (255 a C + c d (255 - a)) / den. White goes through composite_white_row, so it is the same.
void composite_ink_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> alpha, const Rgba& color);

// Several inks over the same pixels in one pass, bottom first: alpha holds inks.size() values
// per pixel, interleaved; each ink goes over as composite_ink_row puts it, so the result is
// that of composite_ink_row once per ink.
void composite_inks_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> alpha, std::span<const Rgba> inks);

// Straight-alpha over of source pixels (straight RGBA8888, each its own colour and alpha) onto
// straight RGBA8888 pixels, in place, each pixel as composite_ink_row puts a colour of that alpha.
void composite_rgba_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> source);

// The whole layer (of the picture's size) over the picture, split over all cores; the picture
// ends as straight RGBA8888 (converted in the same pass where RgbaRows can). Throws
// std::bad_alloc when the picture's pixels cannot be had.
void composite_over(QImage& picture, const AlphaMask& layer);

} // namespace quillora
