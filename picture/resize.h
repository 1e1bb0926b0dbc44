#pragma once

#include "base/result.h"

#include <QImage>
#include <QSize>

#include <optional>
#include <string_view>

namespace quillora {

inline constexpr int kMaxFitSide = 65500;

// The size a web copy is scaled to: a long edge (height 0) or a box to fit inside, never
// larger than the picture unless `enlarge`. Empty: keep the picture's size.
struct ResizeTarget {
    int width = 0;
    int height = 0;
    bool enlarge = false;

    [[nodiscard]] bool empty() const { return width == 0; }
};

// "2048", "1600x1200", either with a trailing "!" to allow enlarging; nothing for other text.
[[nodiscard]] std::optional<ResizeTarget> parse_fit_size(std::string_view text);

// The size the picture gets: its aspect kept, each side rounded and at least 1 pixel.
[[nodiscard]] QSize fitted_size(QSize picture, const ResizeTarget& fit);

// The picture scaled to `size` with the display's bicubic kernel widened for shrinking,
// alpha kept straight (colour weighted by alpha, so transparent pixels do not bleed in):
// RGB32 when opaque, RGBA8888 with alpha. A null image when memory runs out.
[[nodiscard]] QImage resize_picture(const QImage& picture, QSize size);

// The picture replaced by its copy at fitted_size (its density kept) when that differs; the
// "not enough memory" error when the copy cannot be had.
[[nodiscard]] Status fit_picture(QImage& picture, const ResizeTarget& fit);

} // namespace quillora
