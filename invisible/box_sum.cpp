/*
 * Slides a window along each row into a scratch buffer, then slides one down the columns of that
 * buffer into out; a step adds one sample and drops one, whatever the radius.
 */
#include "invisible/box_sum.h"

#include "base/parallel.h"

#include <algorithm>

namespace quillora {

// out must already hold width × height samples: it is written in place and never resized.
void box_sum(const std::vector<float>& in, std::vector<float>& out, int width, int height, int radius)
{
    std::vector<float> across(in.size());
    const auto at = [](int i, int n) { return static_cast<std::size_t>(std::clamp(i, 0, n - 1)); };
    parallel_for(height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* row = in.data() + static_cast<std::size_t>(y) * width;
            float* to = across.data() + static_cast<std::size_t>(y) * width;
            double sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += row[at(k, width)];
            for (int x = 0; x < width; ++x) {
                to[x] = static_cast<float>(sum);
                // Moves the window from x to x + 1. With radius 1, x = 0 holds row[0] + row[0] +
                // row[1]; adding row[2] and dropping one row[0] leaves the sum for x = 1.
                sum += row[at(x + radius + 1, width)] - row[at(x - radius, width)];
            }
        }
    });
    // Down the columns, a run of columns per piece, walking the rows in order.
    constexpr int kColumns = 64;
    // Rounded up so that a partial run gets its piece: width 130 gives 3, the last with columns
    // 128 and 129.
    parallel_for((width + kColumns - 1) / kColumns, [&](int begin, int end) {
        const int x0 = begin * kColumns;
        const int x1 = std::min(width, end * kColumns);
        std::vector<double> sums(static_cast<std::size_t>(x1 - x0), 0.0);
        const auto row = [&](int y) { return across.data() + at(y, height) * static_cast<std::size_t>(width); };
        for (int k = -radius; k <= radius; ++k)
            for (int x = x0; x < x1; ++x)
                sums[static_cast<std::size_t>(x - x0)] += row(k)[x];
        for (int y = 0; y < height; ++y) {
            float* to = out.data() + static_cast<std::size_t>(y) * width;
            const float* enter = row(y + radius + 1);
            const float* leave = row(y - radius);
            for (int x = x0; x < x1; ++x) {
                double& sum = sums[static_cast<std::size_t>(x - x0)];
                to[x] = static_cast<float>(sum);
                sum += enter[x] - leave[x];
            }
        }
    });
}

} // namespace quillora
