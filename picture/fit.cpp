#include "picture/fit.h"

namespace quillora {

double picture_ratio(int width, int height) { return static_cast<double>(width) / static_cast<double>(height); }

FitSize fit_size(int canvas_width, int canvas_height, int image_width, int image_height)
{
    const double canvas_ratio = static_cast<double>(canvas_width) / static_cast<double>(canvas_height);
    const double ratio = picture_ratio(image_width, image_height);
    // The dependent side goes through the double ratio and is truncated toward zero, so it can
    // fall one pixel short of an exact quotient but never exceeds the canvas.
    if (canvas_ratio < ratio)
        return { canvas_width, static_cast<int>(static_cast<double>(canvas_width) / ratio) };
    return { static_cast<int>(static_cast<double>(canvas_height) * ratio), canvas_height };
}

} // namespace quillora
