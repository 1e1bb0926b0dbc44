#include "invisible/embed.h"

#include "base/parallel.h"
#include "base/picture_memory.h"
#include "invisible/pixel_channels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillora {

namespace {

    // The amplitude in grey levels: the gain times the block's median local contrast, kept
    // between a floor that smooth areas (sky, studio backdrops) get and a ceiling that keeps the
    // PSNR above 40 dB even where every block is busy.
    constexpr float kGain = 0.60f;
    constexpr float kFloor = 1.6f;
    constexpr float kCeiling = 3.2f;

    // The block's median of |dx| + |dy| over the pixel pairs inside it: a texture measure that an
    // edge crossing a flat block does not raise (Watson's contrast masking, kept to the block).
    float block_activity(const std::vector<int>& luma, int width, int x0, int w, int h)
    {
        std::array<int, 64> steps {};
        int n = 0;
        for (int y = 0; y + 1 < h; ++y)
            for (int x = x0; x + 1 < x0 + w; ++x) {
                const int at = y * width + x;
                steps[static_cast<std::size_t>(n++)]
                    = std::abs(luma[static_cast<std::size_t>(at + 1)] - luma[static_cast<std::size_t>(at)])
                    + std::abs(luma[static_cast<std::size_t>(at + width)] - luma[static_cast<std::size_t>(at)]);
            }
        if (n == 0)
            return 0;
        std::nth_element(steps.begin(), steps.begin() + n / 2, steps.begin() + n);
        return static_cast<float>(steps[static_cast<std::size_t>(n / 2)]);
    }

} // namespace

double mark_element_size(QSize size)
{
    const int shorter = std::min(size.width(), size.height());
    return std::clamp(shorter / 400.0, 2.0, 8.0);
}

Result<InvisibleMarker> InvisibleMarker::prepare(QSize size, std::string_view payload, const MarkKey& key)
{
    if (Status valid = validate_payload(payload); !valid)
        return Error { valid.error() };
    if (size.isEmpty())
        return Error { "the picture is empty" };
    const auto values = tile_values(tile_layout(key), encode_payload(payload));
    InvisibleMarker marker;
    marker.size_ = size;
    marker.element_ = mark_element_size(size);
    auto rows = std::make_shared<std::vector<float>>(static_cast<std::size_t>(kTileSide) * size.width());
    for (int x = 0; x < size.width(); ++x) {
        const double u = x / marker.element_;
        const int i0 = static_cast<int>(std::floor(u)) % kTileSide;
        const int i1 = (i0 + 1) % kTileSide;
        const auto fx = static_cast<float>(u - std::floor(u));
        for (int j = 0; j < kTileSide; ++j) {
            const float a = values[static_cast<std::size_t>(j * kTileSide + i0)];
            const float b = values[static_cast<std::size_t>(j * kTileSide + i1)];
            (*rows)[static_cast<std::size_t>(j) * size.width() + x] = a + fx * (b - a);
        }
    }
    marker.rows_ = std::move(rows);
    return marker;
}

float InvisibleMarker::pattern(int x, int y) const
{
    const double v = y / element_;
    const int j0 = static_cast<int>(std::floor(v)) % kTileSide;
    const int j1 = (j0 + 1) % kTileSide;
    const auto fy = static_cast<float>(v - std::floor(v));
    const std::size_t w = static_cast<std::size_t>(size_.width());
    const float a = (*rows_)[static_cast<std::size_t>(j0) * w + static_cast<std::size_t>(x)];
    const float b = (*rows_)[static_cast<std::size_t>(j1) * w + static_cast<std::size_t>(x)];
    return a + fy * (b - a);
}

Status InvisibleMarker::mark(QImage& band, int y0) const
{
    const int height = band.height();
    if (band.width() != size_.width() || y0 < 0 || y0 % kMarkBandAlign != 0 || y0 + height > size_.height()
        || (height % kMarkBandAlign != 0 && y0 + height != size_.height()))
        return Error { "the band does not fit the picture the invisible mark was prepared for" };
    auto channels = pixel_channels(band.format());
    if (!channels) {
        const QSize wanted = band.size();
        band = band.convertToFormat(QImage::Format_RGBA8888);
        if (band.isNull())
            return not_enough_memory(wanted);
        channels = pixel_channels(band.format());
    }
    const PixelChannels c = *channels;
    // Detached here, once: scanLine on a shared picture from several workers would race.
    if (band.bits() == nullptr)
        return not_enough_memory(band.size());
    const int width = band.width();
    const int blocks = (height + kMarkBandAlign - 1) / kMarkBandAlign;
    parallel_for(blocks, [&](int begin, int end) {
        std::vector<int> luma(static_cast<std::size_t>(kMarkBandAlign * width));
        for (int block = begin; block < end; ++block) {
            const int top = block * kMarkBandAlign;
            const int rows = std::min(kMarkBandAlign, height - top);
            for (int y = 0; y < rows; ++y) {
                const uchar* line = band.constScanLine(top + y);
                for (int x = 0; x < width; ++x) {
                    luma[static_cast<std::size_t>(y * width + x)] = pixel_luma(line + x * c.bytes, c);
                }
            }
            for (int x0 = 0; x0 < width; x0 += kMarkBandAlign) {
                const int w = std::min(kMarkBandAlign, width - x0);
                const float amplitude = std::clamp(kGain * block_activity(luma, width, x0, w, rows), kFloor, kCeiling);
                for (int y = 0; y < rows; ++y) {
                    uchar* line = band.scanLine(top + y);
                    for (int x = x0; x < x0 + w; ++x) {
                        const int delta = static_cast<int>(std::floor(amplitude * pattern(x, y0 + top + y) + 0.5f));
                        uchar* p = line + x * c.bytes;
                        for (const int channel : { c.r, c.g, c.b }) {
                            p[channel] = static_cast<uchar>(std::clamp(p[channel] + delta, 0, 255));
                            if (c.bytes == 1)
                                break;
                        }
                    }
                }
            }
        }
    });
    return success();
}

Result<QImage> mark_invisible(QImage picture, std::string_view payload, const MarkKey& key)
{
    auto marker = InvisibleMarker::prepare(picture.size(), payload, key);
    if (!marker)
        return Error { marker.error() };
    if (Status done = marker->mark(picture, 0); !done)
        return Error { done.error() };
    return picture;
}

} // namespace quillora
