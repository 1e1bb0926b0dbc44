#include "invisible/residual.h"

#include "base/parallel.h"
#include "invisible/box_sum.h"
#include "invisible/pixel_channels.h"

#include <algorithm>

namespace quillora {

namespace {

    // Pictures are read at about this shorter side or more, in whole-pixel steps.
    constexpr int kWorkingSide = 1200;
    constexpr int kRadius = 3; // the local mean's box is 7 × 7
    constexpr float kClip = 12;
    constexpr int kEdgeReach = 2; // samples this near a clipped one are left out too

    std::vector<float> working_luma(const QImage& picture, const PixelChannels& c, int factor, int width, int height)
    {
        std::vector<float> luma(static_cast<std::size_t>(width) * height);
        const float scale = 1.0f / static_cast<float>(factor * factor);
        parallel_for(height, [&](int begin, int end) {
            std::vector<int> sums(static_cast<std::size_t>(width));
            for (int y = begin; y < end; ++y) {
                std::fill(sums.begin(), sums.end(), 0);
                for (int dy = 0; dy < factor; ++dy) {
                    const uchar* line = picture.constScanLine(y * factor + dy);
                    for (int x = 0; x < width * factor; ++x)
                        sums[static_cast<std::size_t>(x / factor)] += pixel_luma(line + x * c.bytes, c);
                }
                for (int x = 0; x < width; ++x)
                    luma[static_cast<std::size_t>(y) * width + x]
                        = static_cast<float>(sums[static_cast<std::size_t>(x)]) * scale;
            }
        });
        return luma;
    }

    // Runs body(i) for every sample, on all cores.
    template <typename Body> void each_sample(std::size_t count, const Body& body)
    {
        constexpr int kStep = 1 << 16;
        const int pieces = static_cast<int>((count + kStep - 1) / kStep);
        parallel_for(pieces, [&](int begin, int end) {
            const std::size_t last = std::min(count, static_cast<std::size_t>(end) * kStep);
            for (std::size_t i = static_cast<std::size_t>(begin) * kStep; i < last; ++i)
                body(i);
        });
    }

} // namespace

Residual mark_residual(const QImage& source)
{
    QImage converted;
    auto channels = pixel_channels(source.format());
    if (!channels) {
        converted = source.convertToFormat(QImage::Format_RGB32);
        channels = pixel_channels(converted.format());
    }
    const QImage& picture = converted.isNull() ? source : converted;
    Residual residual;
    if (picture.isNull() || !channels)
        return residual;
    residual.factor = std::max(1, std::min(picture.width(), picture.height()) / kWorkingSide);
    residual.width = picture.width() / residual.factor;
    residual.height = picture.height() / residual.factor;
    const int w = residual.width;
    const int h = residual.height;
    std::vector<float> luma = working_luma(picture, *channels, residual.factor, w, h);
    std::vector<float> across(luma.size());
    std::vector<float> mean(luma.size());
    box_sum(luma, mean, w, h, kRadius);
    constexpr float kArea = (2 * kRadius + 1) * (2 * kRadius + 1);
    // Edges (a visible mark's glyphs, outlines) are far stronger than the mark: left out, not
    // clipped, so their repetition cannot pass for the tile's.
    each_sample(luma.size(), [&](std::size_t i) {
        luma[i] -= mean[i] / kArea;
        across[i] = std::abs(luma[i]) > kClip ? 1.0f : 0.0f;
    });
    // Their whole neighbourhood too: the flanks of a glyph stay under the clip, and a dense
    // tiled text repeats them often enough to outweigh the mark's own repetition.
    box_sum(across, mean, w, h, kEdgeReach);
    each_sample(luma.size(), [&](std::size_t i) {
        if (mean[i] > 0.5f)
            luma[i] = 0.0f;
        across[i] = std::abs(luma[i]);
    });
    // Texture is loud noise to the detector but carries a stronger mark: each sample weighted by
    // the inverse of its neighbourhood's activity, as combining unequal channels wants.
    box_sum(across, mean, w, h, kRadius);
    each_sample(luma.size(), [&](std::size_t i) { luma[i] /= mean[i] / kArea + 1.0f; });
    residual.values = std::move(luma);
    return residual;
}

} // namespace quillora
