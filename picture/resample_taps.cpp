/*
 * Works out, for one axis, which source pixels feed each output pixel and with what weight, by
 * sampling the cubic kernel at their distances from the output pixel's centre.
 */
#include "picture/resample_taps.h"

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

    // Keys' cubic convolution kernel with a = -0.5 (Catmull-Rom); zero from |x| = 2 on.
    double keys(double x)
    {
        // The kernel is 1 at 0 and 0 at 1, so an axis that keeps its size copies its pixels
        // unchanged.
        x = std::abs(x);
        if (x < 1.0)
            return (1.5 * x - 2.5) * x * x + 1.0;
        if (x < 2.0)
            return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
        return 0.0;
    }

} // namespace

Taps make_taps(int in, int out)
{
    // Both sizes must be at least 1.
    const double scale = static_cast<double>(in) / static_cast<double>(out);
    const double widen = std::max(1.0, scale);
    const double support = 2.0 * widen;
    Taps taps;
    // Room for the longest run of taps: enlarging has support 2 and stride 5, shrinking 4000 to
    // 1000 has support 8 and stride 17.
    taps.stride = static_cast<int>(std::ceil(2.0 * support)) + 1;
    taps.first.resize(static_cast<std::size_t>(out));
    taps.count.resize(static_cast<std::size_t>(out));
    taps.weights.assign(static_cast<std::size_t>(out) * static_cast<std::size_t>(taps.stride), 0.0f);
    std::vector<double> raw(static_cast<std::size_t>(taps.stride));
    for (int i = 0; i < out; ++i) {
        // Shrinking 4 pixels to 2, output 0 is centred at 0.5; its kernel covers -3 to 4, cut to 0
        // to 3.
        const double centre = (i + 0.5) * scale - 0.5; // in source pixel centres
        const int lo = std::max(0, static_cast<int>(std::ceil(centre - support)));
        const int hi = std::min(in - 1, static_cast<int>(std::floor(centre + support)));
        int n = 0;
        double sum = 0.0;
        for (int j = lo; j <= hi && n < taps.stride; ++j, ++n) {
            raw[static_cast<std::size_t>(n)] = keys((j - centre) / widen);
            sum += raw[static_cast<std::size_t>(n)];
        }
        taps.first[static_cast<std::size_t>(i)] = lo;
        taps.count[static_cast<std::size_t>(i)] = n;
        float* row = taps.weights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(taps.stride);
        for (int t = 0; t < n; ++t)
            row[t] = static_cast<float>(raw[static_cast<std::size_t>(t)] / sum);
    }
    return taps;
}

} // namespace quillora
