#pragma once

#include <vector>

namespace quillora {

// The tiled layout's geometry as a mapping from the picture back onto its layer. Output pixel
// (px, py) of a W × H picture is pixel (px + W/2, py + H/2) of the 2W × 2H layer turned
// counter-clockwise by `degrees` about (W, H); the reverse turn takes that pixel's centre to
// (W + dx cos - dy sin, H + dx sin + dy cos), and the layer pixel whose square holds it is the
// one sampled (nearest neighbour). Quarter turns use exact cos and sin, so they move no pixel.
struct Offset {
    int dx = 0;
    int dy = 0;
};

struct CosSin {
    double cos = 1;
    double sin = 0;
};

// The turn's cosine and sine; exact for quarter turns.
[[nodiscard]] CosSin turn_cos_sin(int degrees);

// The layer offset that the turn takes to (dx, dy) on the picture, rounded to whole pixels.
[[nodiscard]] Offset turned_offset(int degrees, int dx, int dy);

class Turn {
public:
    Turn(int degrees, int width, int height);
    // The same onto a layer of any size, turned about its centre (layer_width / 2, layer_height / 2).
    Turn(int degrees, int width, int height, int layer_width, int layer_height);

    // Where output row py lands: pixel px reads layer column column_x()[px] - shift_x and layer
    // row column_y()[px] + shift_y, both truncated; only the pixels in [begin, end) land inside
    // the layer.
    struct Row {
        double shift_x = 0;
        double shift_y = 0;
        int begin = 0;
        int end = 0;
    };
    [[nodiscard]] Row row(int py) const;

    // The column terms of the mapping, the same for every row: W of each.
    [[nodiscard]] const double* column_x() const { return column_x_.data(); }
    [[nodiscard]] const double* column_y() const { return column_y_.data(); }

private:
    double cos_ = 1;
    double sin_ = 0;
    int width_ = 0;
    int height_ = 0;
    int layer_width_ = 0;
    int layer_height_ = 0;
    std::vector<double> column_x_;
    std::vector<double> column_y_;
};

} // namespace quillora
