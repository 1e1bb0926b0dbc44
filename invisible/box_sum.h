#pragma once

#include <vector>

namespace quillora {

// out = the sum of in over the (2 radius + 1)² box around each sample, edges repeated outward;
// width × height samples row by row. Running sums along whole rows, then down whole columns,
// so every value is the same whatever the worker count.
void box_sum(const std::vector<float>& in, std::vector<float>& out, int width, int height, int radius);

} // namespace quillora
