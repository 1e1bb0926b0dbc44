#pragma once

#include "base/result.h"
#include "invisible/mark_key.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <string_view>
#include <vector>

namespace quillora {

// Bands given to InvisibleMarker::mark start on a multiple of this many rows, since the
// perceptual mask is worked out on 8 × 8 blocks of the picture's own grid.
constexpr int kMarkBandAlign = 8;

// The invisible mark prepared once for a picture of a given size, then added to bands of its
// rows (or the whole picture): every band gets the pixels the whole picture would get in those
// rows, whatever the band split and worker count. The mark is a periodic tile of key-chosen
// +1/-1 elements in the luminance, its amplitude per 8 × 8 block following the block's texture.
class InvisibleMarker {
public:
    // payload must pass validate_payload; the size must not be empty.
    [[nodiscard]] static Result<InvisibleMarker> prepare(QSize size, std::string_view payload, const MarkKey& key);

    // Marks band, rows [y0, y0 + band.height()) of the picture at its full width, in place.
    // y0 is a multiple of kMarkBandAlign, and so is the height unless the band ends the picture.
    // RGBA8888, RGBX8888, RGB32, ARGB32, RGB888 and Grayscale8 keep their format; any other
    // format is converted to straight RGBA8888 first.
    [[nodiscard]] Status mark(QImage& band, int y0) const;

    // The tile's period in pixels on this picture.
    [[nodiscard]] double period() const { return kTileSide * element_; }

private:
    InvisibleMarker() = default;
    // The tile's values along picture row y, one per column.
    void pattern_row(int y, std::vector<float>& out) const;

    QSize size_;
    double element_ = 2; // the side of a tile element in pixels
    // The tile's rows interpolated across the picture's width: kTileSide rows of width values.
    std::shared_ptr<const std::vector<float>> rows_;
};

// The element side the mark uses on a picture of this size: larger pictures get larger
// elements, so the mark survives being scaled down for the web.
[[nodiscard]] double mark_element_size(QSize size);

// The whole picture marked (as InvisibleMarker over one band).
[[nodiscard]] Result<QImage> mark_invisible(QImage picture, std::string_view payload, const MarkKey& key);

} // namespace quillora
