#pragma once

#include "watermark/alpha_mask.h"
#include "watermark/mark_style.h"

#include <QImage>

#include <cstddef>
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

// One ink of alpha a > 0 over one straight RGBA pixel, as composite_ink_row puts it.
void over_ink(std::uint8_t* pixel, unsigned a, const Rgba& color);

// kPlanes inks over one pixel, bottom first, each as composite_ink_row puts it. Over an opaque
// pixel every ink, white too, is (a C + c (255 - a) + 127) / 255 and the pixel stays opaque; an
// ink of alpha 0 gives c back exactly, so there the inks go over one after another untested.
template <std::size_t kPlanes> class InkStack {
public:
    // The first kPlanes inks (those there are).
    explicit InkStack(std::span<const Rgba> inks)
    {
        for (std::size_t k = 0; k < kPlanes && k < inks.size(); ++k) {
            inks_[k] = inks[k];
            ink_[k] = Lanes { inks[k].r, inks[k].g, inks[k].b, 0 };
        }
    }

    // The inks of alpha[0..kPlanes) over pixel.
    void over(std::uint8_t* pixel, const std::uint8_t* alpha) const
    {
        unsigned any = 0;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kPlanes; ++k)
            any |= alpha[k];
        if (any == 0)
            return;
        if (pixel[3] != 255) {
            for (std::size_t k = 0; k < kPlanes; ++k)
                if (alpha[k] != 0)
                    over_ink(pixel, alpha[k], inks_[k]);
            return;
        }
        // The three channels side by side in 16-bit lanes: a C + c (255 - a) + 127 is at most
        // 65152, and below 65535 (x + 1 + (x >> 8)) >> 8 is x / 255 exactly.
        Lanes c { pixel[0], pixel[1], pixel[2], 0 };
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kPlanes; ++k) {
            const auto a = static_cast<std::uint16_t>(alpha[k]);
            const auto rest = static_cast<std::uint16_t>(255 - a);
            const Lanes x = ink_[k] * a + c * rest + 127;
            c = (x + 1 + (x >> 8)) >> 8;
        }
        pixel[0] = static_cast<std::uint8_t>(c[0]);
        pixel[1] = static_cast<std::uint8_t>(c[1]);
        pixel[2] = static_cast<std::uint8_t>(c[2]);
    }

private:
    using Lanes = std::uint16_t __attribute__((vector_size(8)));
    Rgba inks_[kPlanes] {};
    Lanes ink_[kPlanes] {};
};

// Straight-alpha over of source pixels (straight RGBA8888, each its own colour and alpha) onto
// straight RGBA8888 pixels, in place, each pixel as composite_ink_row puts a colour of that alpha.
void composite_rgba_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> source);

// The whole layer (of the picture's size) over the picture, split over all cores; the picture
// ends as straight RGBA8888 (converted in the same pass where RgbaRows can). Throws
// std::bad_alloc when the picture's pixels cannot be had.
void composite_over(QImage& picture, const AlphaMask& layer);

} // namespace quillora
