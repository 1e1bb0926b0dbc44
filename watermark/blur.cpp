#include "watermark/blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quillora {

namespace {

    // The half widths of three boxes whose sum of variances is closest to σ² (σ = radius / 2).
    std::array<int, 3> box_radii(int radius)
    {
        const double sigma = radius / 2.0;
        constexpr int kPasses = 3;
        int lower = static_cast<int>(std::floor(std::sqrt(12 * sigma * sigma / kPasses + 1)));
        if (lower % 2 == 0)
            --lower;
        const double wider = (12 * sigma * sigma - kPasses * lower * lower - 4.0 * kPasses * lower - 3.0 * kPasses)
            / (-4.0 * lower - 4);
        const int narrow_passes = static_cast<int>(std::lround(wider));
        std::array<int, 3> radii {};
        for (int i = 0; i < kPasses; ++i)
            radii[static_cast<std::size_t>(i)] = ((i < narrow_passes ? lower : lower + 2) - 1) / 2;
        return radii;
    }

    // One box pass over `count` values spaced `stride` apart, reading zero outside.
    void box_pass(std::uint8_t* values, int count, std::ptrdiff_t stride, int half, std::vector<std::uint8_t>& scratch)
    {
        if (half <= 0)
            return;
        scratch.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            scratch[static_cast<std::size_t>(i)] = values[i * stride];
        const unsigned width = 2u * static_cast<unsigned>(half) + 1;
        unsigned sum = 0;
        for (int i = 0; i < half && i < count; ++i)
            sum += scratch[static_cast<std::size_t>(i)];
        for (int i = 0; i < count; ++i) {
            if (i + half < count)
                sum += scratch[static_cast<std::size_t>(i + half)];
            if (i - half - 1 >= 0)
                sum -= scratch[static_cast<std::size_t>(i - half - 1)];
            values[i * stride] = static_cast<std::uint8_t>((sum + width / 2) / width);
        }
    }

    // Below this radius the boxes are too coarse to look like a Gaussian (radius 1 gives no blur
    // at all), and a true kernel is still small.
    constexpr int kBoxFrom = 4;

    // Half width of the true kernel: three standard deviations.
    int kernel_half(int radius) { return (3 * radius + 1) / 2; }

    // The Gaussian of σ = radius / 2 integrated over each pixel, as integer weights: a box edge
    // blurred by it gives the continuous blur's value at every pixel centre.
    std::vector<unsigned> gaussian_weights(int radius)
    {
        const int half = kernel_half(radius);
        const double scale = 1.0 / (radius / 2.0 * std::sqrt(2.0));
        const auto cumulative = [&](double t) { return 0.5 * std::erf(t * scale); };
        std::vector<unsigned> weights;
        for (int i = -half; i <= half; ++i)
            weights.push_back(static_cast<unsigned>(std::lround((cumulative(i + 0.5) - cumulative(i - 0.5)) * 65536)));
        return weights;
    }

    // One kernel pass over `count` values spaced `stride` apart, reading zero outside, rounded.
    void kernel_pass(std::uint8_t* values, int count, std::ptrdiff_t stride, const std::vector<unsigned>& weights,
        std::vector<std::uint8_t>& scratch)
    {
        const int half = static_cast<int>(weights.size() / 2);
        unsigned total = 0;
        for (const unsigned weight : weights)
            total += weight;
        scratch.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            scratch[static_cast<std::size_t>(i)] = values[i * stride];
        for (int i = 0; i < count; ++i) {
            unsigned sum = 0;
            for (int k = std::max(-half, -i); k <= half && i + k < count; ++k)
                sum += weights[static_cast<std::size_t>(k + half)] * scratch[static_cast<std::size_t>(i + k)];
            values[i * stride] = static_cast<std::uint8_t>((sum + total / 2) / total);
        }
    }

} // namespace

int blur_reach(int radius)
{
    if (radius <= 0)
        return 0;
    if (radius < kBoxFrom)
        return kernel_half(radius);
    const auto radii = box_radii(radius);
    return radii[0] + radii[1] + radii[2];
}

LineRaster blurred(const LineRaster& raster, int radius)
{
    const int reach = blur_reach(radius);
    if (reach == 0 || raster.empty())
        return raster;
    LineRaster out;
    out.left = raster.left - reach;
    out.top = raster.top - reach;
    out.width = raster.width + 2 * reach;
    out.height = raster.height + 2 * reach;
    out.coverage.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
    for (int r = 0; r < raster.height; ++r)
        for (int c = 0; c < raster.width; ++c)
            out.coverage[static_cast<std::size_t>(r + reach) * static_cast<std::size_t>(out.width)
                + static_cast<std::size_t>(c + reach)]
                = raster.coverage[static_cast<std::size_t>(r) * static_cast<std::size_t>(raster.width)
                    + static_cast<std::size_t>(c)];
    std::vector<std::uint8_t> scratch;
    if (radius < kBoxFrom) {
        const std::vector<unsigned> weights = gaussian_weights(radius);
        for (int r = 0; r < out.height; ++r)
            kernel_pass(out.coverage.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(out.width),
                out.width, 1, weights, scratch);
        for (int c = 0; c < out.width; ++c)
            kernel_pass(out.coverage.data() + c, out.height, out.width, weights, scratch);
        return out;
    }
    for (const int half : box_radii(radius)) {
        for (int r = 0; r < out.height; ++r)
            box_pass(out.coverage.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(out.width), out.width,
                1, half, scratch);
        for (int c = 0; c < out.width; ++c)
            box_pass(out.coverage.data() + c, out.height, out.width, half, scratch);
    }
    return out;
}

} // namespace quillora
