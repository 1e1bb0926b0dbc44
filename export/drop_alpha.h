#pragma once

#include <QImage>

#include <cstdint>
#include <span>

namespace quillora {

// An RGB888 copy of the picture with any alpha channel dropped unblended: each pixel keeps
// the colour it stores, even where it is fully transparent. Premultiplied sources give
// their unpremultiplied colour (a transparent premultiplied pixel stores none). The copy
// carries no colour space of its own. Null when its memory cannot be had.
[[nodiscard]] QImage rgb_without_alpha(const QImage& picture);

// Eight bits a channel for the web formats' encoders: straight RGBA8888 when the picture has
// alpha, else rgb_without_alpha. A null image when there is no memory for the copy.
[[nodiscard]] QImage eight_bit_rows(const QImage& picture);

// Straight RGBA8888 pixels over an opaque background, into to (as many bytes; alpha 255 out):
// each channel c × a + background × (255 − a), over 255, rounded.
void flatten_rgba_row(std::span<const std::uint8_t> from, std::uint8_t* to, QRgb background);

} // namespace quillora
