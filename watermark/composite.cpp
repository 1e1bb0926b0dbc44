#include "watermark/composite.h"

#include "base/parallel.h"
#include "watermark/rgba_rows.h"

#include <array>
#include <cassert>
#include <cstddef>

namespace quillora {

namespace {

    // White of alpha a over an opaque colour value c: c + (255 - c) × a / 255, rounded, for
    // every (a, c). Nearly every source pixel is opaque, so this table does almost all the work.
    constexpr std::array<std::uint8_t, 256 * 256> make_over_opaque()
    {
        std::array<std::uint8_t, 256 * 256> table {};
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c)
                table[a * 256 + c] = static_cast<std::uint8_t>(c + ((255 - c) * a + 127) / 255);
        return table;
    }

    constexpr auto kOverOpaque = make_over_opaque();

    // Straight-alpha over of white (alpha a > 0) onto (c, d): with den = 255 a + d (255 - a) the
    // result alpha is den / 255 and each colour (65025 a + c d (255 - a)) / den, both rounded
    // half up in exact integers. It gives the table's values at d = 255 and white at d = 0.
    inline void over_partial(std::uint8_t* pixel, unsigned a)
    {
        const unsigned d = pixel[3];
        const unsigned den = 255 * a + d * (255 - a);
        const unsigned white = 65025 * a;
        const unsigned weight = d * (255 - a);
        for (int channel = 0; channel < 3; ++channel) {
            const unsigned num = white + pixel[channel] * weight;
            pixel[channel] = static_cast<std::uint8_t>((2 * num + den) / (2 * den));
        }
        pixel[3] = static_cast<std::uint8_t>((den + 127) / 255);
    }

    // White of alpha a > 0 over one pixel: the table for opaque pixels, the exact quotient else.
    inline void over_white(std::uint8_t* pixel, unsigned a)
    {
        if (pixel[3] == 255) {
            const std::uint8_t* over = kOverOpaque.data() + a * 256;
            pixel[0] = over[pixel[0]];
            pixel[1] = over[pixel[1]];
            pixel[2] = over[pixel[2]];
        } else {
            over_partial(pixel, a);
        }
    }

} // namespace

void composite_white_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> alpha)
{
    assert(rgba.size() >= alpha.size() * 4);
    std::uint8_t* pixel = rgba.data();
    for (std::size_t i = 0; i < alpha.size(); ++i, pixel += 4) {
        const unsigned a = alpha[i];
        if (a != 0)
            over_white(pixel, a);
    }
}

void over_ink(std::uint8_t* pixel, unsigned a, const Rgba& color)
{
    if (color.r == 255 && color.g == 255 && color.b == 255) {
        over_white(pixel, a);
        return;
    }
    const unsigned ink[3] = { color.r, color.g, color.b };
    const unsigned d = pixel[3];
    if (d == 255) {
        // den = 255 × 255 here, so the quotient is (a C + c (255 - a)) / 255.
        for (int channel = 0; channel < 3; ++channel)
            pixel[channel] = static_cast<std::uint8_t>((a * ink[channel] + pixel[channel] * (255 - a) + 127) / 255);
        return;
    }
    const unsigned den = 255 * a + d * (255 - a);
    const unsigned weight = d * (255 - a);
    for (int channel = 0; channel < 3; ++channel) {
        const unsigned num = 255 * a * ink[channel] + pixel[channel] * weight;
        pixel[channel] = static_cast<std::uint8_t>((2 * num + den) / (2 * den));
    }
    pixel[3] = static_cast<std::uint8_t>((den + 127) / 255);
}

void composite_ink_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> alpha, const Rgba& color)
{
    if (color.r == 255 && color.g == 255 && color.b == 255) {
        composite_white_row(rgba, alpha);
        return;
    }
    assert(rgba.size() >= alpha.size() * 4);
    std::uint8_t* pixel = rgba.data();
    for (std::size_t i = 0; i < alpha.size(); ++i, pixel += 4)
        if (alpha[i] != 0)
            over_ink(pixel, alpha[i], color);
}

void composite_rgba_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> source)
{
    assert(rgba.size() >= source.size());
    std::uint8_t* pixel = rgba.data();
    const std::uint8_t* from = source.data();
    for (std::size_t i = 0; i + 4 <= source.size(); i += 4, pixel += 4)
        if (from[i + 3] != 0)
            over_ink(pixel, from[i + 3], Rgba { from[i], from[i + 1], from[i + 2], 255 });
}

void composite_over(QImage& picture, const AlphaMask& layer)
{
    RgbaRows rows(picture);
    assert(picture.width() == layer.width && picture.height() == layer.height);
    if (picture.width() != layer.width || picture.height() != layer.height)
        return;
    parallel_for(picture.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            composite_white_row(rows.row(y), layer.row(y));
    });
    rows.finish();
}

} // namespace quillora
