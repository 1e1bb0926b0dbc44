#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quillora {

// The watermark layer: its colour is white wherever it has any alpha, so only alpha is kept.
struct AlphaMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> alpha; // width × height, row-major, 0 = transparent

    AlphaMask() = default;
    AlphaMask(int w, int h)
        : width(w)
        , height(h)
        , alpha(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0)
    {
    }
    std::span<std::uint8_t> row(int y)
    {
        return { alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
            static_cast<std::size_t>(width) };
    }
    std::span<const std::uint8_t> row(int y) const
    {
        return { alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
            static_cast<std::size_t>(width) };
    }
};

// Paints ink of alpha `ink` with coverage c (0..255) over a layer alpha d, as drawing
// white text over the layer does: d + (ink - d) × c / 255, rounded.
[[nodiscard]] inline std::uint8_t paint_coverage(std::uint8_t d, std::uint8_t ink, std::uint8_t c)
{
    return static_cast<std::uint8_t>((d * (255 - c) + ink * c + 127) / 255);
}

} // namespace quillora
