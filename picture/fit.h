#pragma once

namespace quillora {

struct FitSize {
    int width = 0;
    int height = 0;
};

// The picture's width over its height in double precision.
[[nodiscard]] double picture_ratio(int width, int height);

// The largest size of the picture's proportions inside the canvas: width-bound when the
// canvas ratio is below the picture's, else height-bound; the dependent side goes through
// the double ratio and is truncated. Needs canvas_height > 0 and image_height > 0.
[[nodiscard]] FitSize fit_size(int canvas_width, int canvas_height, int image_width, int image_height);

} // namespace quillora
