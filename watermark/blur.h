#pragma once

#include "watermark/text_engine.h"

namespace quillora {

// The raster blurred close to a Gaussian of standard deviation radius / 2: below radius 4 by the
// true kernel (integer weights, three deviations wide) across and down, from 4 on by three box
// passes across and three down; each pass rounded to 8 bits. The mask grows by the blur's reach
// on every side. Radius 0 gives the raster unchanged.
[[nodiscard]] LineRaster blurred(const LineRaster& raster, int radius);

// How far blurred() spreads coverage beyond the raster on each side.
[[nodiscard]] int blur_reach(int radius);

} // namespace quillora
