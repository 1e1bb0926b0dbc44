#pragma once

// The resampler's weights: Keys' cubic kernel, widened when shrinking, sampled for one axis.

#include <vector>

namespace quillora {

// The weights of one axis: output pixel i reads `count[i]` source pixels from `first[i]`.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // `stride` a row
    int stride = 0;
};

// When shrinking, the kernel is stretched by the scale factor so that every source pixel
// contributes (a plain 4-tap cubic would skip most of them and alias). Taps outside the
// picture are dropped and the rest renormalised, so a uniform picture stays exact.
[[nodiscard]] Taps make_taps(int in, int out);

} // namespace quillora
