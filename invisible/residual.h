#pragma once

#include <QImage>

#include <vector>

namespace quillora {

// What the detector looks at: the luminance averaged over factor × factor blocks (so large
// pictures cost less), minus its local mean, with strong edges left out (zero) so they do not
// outweigh the mark.
struct Residual {
    int width = 0;
    int height = 0;
    int factor = 1;
    std::vector<float> values; // row by row

    [[nodiscard]] float at(int x, int y) const
    {
        return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// The residual of a picture in any format (others than those marked in place are converted);
// each value depends on the picture alone, not on the worker count.
[[nodiscard]] Residual mark_residual(const QImage& picture);

} // namespace quillora
