#pragma once

#include "watermark/text_engine.h"

namespace quillora {

// The raster blurred by three box passes across and three down (close to a Gaussian of
// standard deviation radius / 2), each pass rounded to 8 bits; the mask grows by the blur's
// reach on every side. Radius 0 gives the raster unchanged.
[[nodiscard]] LineRaster blurred(const LineRaster& raster, int radius);

// How far blurred() spreads coverage beyond the raster on each side.
[[nodiscard]] int blur_reach(int radius);

} // namespace quillora
