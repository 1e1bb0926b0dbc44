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
            ink_[k][0] = inks[k].r;
            ink_[k][1] = inks[k].g;
            ink_[k][2] = inks[k].b;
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
        // Scalars, not an array, so the channels stay in registers.
        unsigned r = pixel[0];
        unsigned g = pixel[1];
        unsigned b = pixel[2];
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kPlanes; ++k) {
            const unsigned a = alpha[k];
            const unsigned rest = 255 - a;
            r = (a * ink_[k][0] + r * rest + 127) / 255;
            g = (a * ink_[k][1] + g * rest + 127) / 255;
            b = (a * ink_[k][2] + b * rest + 127) / 255;
        }
        pixel[0] = static_cast<std::uint8_t>(r);
        pixel[1] = static_cast<std::uint8_t>(g);
        pixel[2] = static_cast<std::uint8_t>(b);
    }

private:
    Rgba inks_[kPlanes] {};
    unsigned ink_[kPlanes][3] {};
};

// Several inks over the same pixels in one pass, bottom first: alpha holds inks.size() values
// per pixel, interleaved; each ink goes over as composite_ink_row puts it, so the result is
// that of composite_ink_row once per ink.
void composite_inks_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> alpha, std::span<const Rgba> inks);

// The whole layer (of the picture's size) over the picture, split over all cores; the picture
// ends as straight RGBA8888 (converted in the same pass where RgbaRows can). Throws
// std::bad_alloc when the picture's pixels cannot be had.
void composite_over(QImage& picture, const AlphaMask& layer);

} // namespace quillora
