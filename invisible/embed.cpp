#include "invisible/embed.h"

#include "base/parallel.h"
#include "base/picture_memory.h"
#include "invisible/pixel_channels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillora {

namespace {

    // The amplitude in grey levels: the gain times the block's local contrast, kept between a
    // floor that smooth areas with grain (sky, studio backdrops) get and a ceiling that keeps the
    // PSNR above 40 dB even where every block is busy.
    constexpr float kGain = 0.70f;
    constexpr float kFloor = 1.6f;
    constexpr float kCeiling = 3.2f;
    // A block with no grain at all (a rendered gradient, a clean studio sweep) has nothing to hide
    // the floor's mottle in: there the floor falls towards kFlatFloor as the activity goes to 0.
    // Faint grain (±2 levels) gives an activity of about 2, well above kGrainActivity.
    constexpr float kFlatFloor = 0.9f;
    constexpr float kGrainActivity = 1.2f;

    float block_amplitude(float activity)
    {
        const float floor = kFlatFloor + (kFloor - kFlatFloor) * std::min(activity / kGrainActivity, 1.0f);
        return std::clamp(kGain * activity, floor, kCeiling);
    }

    // The block's texture: the mean of |dx| + |dy| in each of its four quarters, the least of them,
    // so an edge crossing an otherwise flat block does not raise it (Watson's contrast masking,
    // kept to the block so that bands never need their neighbours' rows).
    float block_activity(const std::vector<int>& luma, int width, int x0, int w, int h)
    {
        std::array<int, 4> sum {};
        std::array<int, 4> count {};
        const int split = std::min(4, w - 1); // the left quarters' last column, plus one
        for (int y = 0; y + 1 < h; ++y) {
            const int* row = luma.data() + static_cast<std::ptrdiff_t>(y) * width + x0;
            const std::size_t top = y >= 4 ? 2 : 0;
            for (std::size_t half = 0; half < 2; ++half) {
                const int begin = half == 0 ? 0 : split;
                const int end = half == 0 ? split : w - 1;
                int s = 0;
                for (int x = begin; x < end; ++x)
                    s += std::abs(row[x + 1] - row[x]) + std::abs(row[x + width] - row[x]);
                sum[top + half] += s;
                count[top + half] += std::max(end - begin, 0);
            }
        }
        float least = -1;
        for (std::size_t q = 0; q < 4; ++q)
            if (count[q] > 0) {
                const float mean = static_cast<float>(sum[q]) / static_cast<float>(count[q]);
                least = least < 0 ? mean : std::min(least, mean);
            }
        return std::max(least, 0.0f);
    }

    int saturate(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

    // The row's luminance, for pixels of Bytes bytes with red, green and blue at R, G, B.
    template <int Bytes, int R, int G, int B>
    void luma_row(const uchar* __restrict line, int width, int* __restrict out)
    {
        for (int x = 0; x < width; ++x) {
            const uchar* p = line + x * Bytes;
            out[x] = Bytes == 1 ? p[0] : (77 * p[R] + 150 * p[G] + 29 * p[B] + 128) >> 8;
        }
    }

    // Adds round(amplitude × pattern) to the row's red, green and blue (or grey), saturating.
    template <int Bytes, int R, int G, int B>
    void add_row(uchar* line, int width, const float* amplitude, float* pattern, std::uint32_t*)
    {
        for (int x = 0; x < width; ++x) {
            // |amplitude × pattern| stays below kCeiling, so truncating after +16 is floor(v + 0.5).
            const int delta = static_cast<int>(amplitude[x / kMarkBandAlign] * pattern[x] + 16.5f) - 16;
            uchar* p = line + x * Bytes;
            p[R] = static_cast<uchar>(saturate(p[R] + delta));
            if constexpr (Bytes > 1) {
                p[G] = static_cast<uchar>(saturate(p[G] + delta));
                p[B] = static_cast<uchar>(saturate(p[B] + delta));
            }
        }
    }

    // Four-byte pixels whose fourth byte is alpha or padding (RGBA8888, RGB32 on little-endian
    // machines): each pixel's delta as a word for bytes 0 to 2, raised and lowered parts apart,
    // then added sixteen bytes at a time with saturating byte arithmetic (GCC's vector extension,
    // which GCC and Clang lower to SIMD).
    void add_colour_row(uchar* line, int width, const float* amplitude, float* pattern, std::uint32_t* scratch)
    {
        std::uint32_t* up = scratch;
        std::uint32_t* down = scratch + width;
        for (int x0 = 0; x0 < width; x0 += kMarkBandAlign) {
            const float a = amplitude[x0 / kMarkBandAlign];
            const int end = std::min(width, x0 + kMarkBandAlign);
            for (int x = x0; x < end; ++x) {
                const int delta = static_cast<int>(a * pattern[x] + 16.5f) - 16;
                up[x] = static_cast<std::uint32_t>(std::max(delta, 0)) * 0x010101u;
                down[x] = static_cast<std::uint32_t>(std::max(-delta, 0)) * 0x010101u;
            }
        }
        using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            Bytes16 pixels;
            Bytes16 plus;
            Bytes16 minus;
            std::memcpy(&pixels, line + 4 * x, sizeof pixels);
            std::memcpy(&plus, up + x, sizeof plus);
            std::memcpy(&minus, down + x, sizeof minus);
            Bytes16 raised = pixels + plus;
            raised |= reinterpret_cast<Bytes16>(raised < pixels); // 255 where it wrapped
            Bytes16 lowered = raised - minus;
            lowered &= reinterpret_cast<Bytes16>(lowered <= raised); // 0 where it wrapped
            std::memcpy(line + 4 * x, &lowered, sizeof lowered);
        }
        for (; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                const int shift = 8 * k;
                const int delta
                    = static_cast<int>((up[x] >> shift) & 255u) - static_cast<int>((down[x] >> shift) & 255u);
                line[4 * x + k] = static_cast<uchar>(saturate(line[4 * x + k] + delta));
            }
    }

    // The two row passes for one pixel layout, picked once per band.
    struct RowPasses {
        void (*luma)(const uchar*, int, int*);
        void (*add)(uchar*, int, const float*, float*, std::uint32_t*);
    };

    template <int Bytes, int R, int G, int B> RowPasses passes_for()
    {
        return { &luma_row<Bytes, R, G, B>, &add_row<Bytes, R, G, B> };
    }

    RowPasses row_passes(const PixelChannels& c)
    {
        if (c.bytes == 1)
            return passes_for<1, 0, 0, 0>();
        if (c.bytes == 3)
            return passes_for<3, 0, 1, 2>();
        if (c.r == 1)
            return passes_for<4, 1, 2, 3>(); // alpha first (big-endian RGB32)
        RowPasses passes = c.r == 0 ? passes_for<4, 0, 1, 2>() : passes_for<4, 2, 1, 0>();
        passes.add = &add_colour_row;
        return passes;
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

void InvisibleMarker::pattern_row(int y, std::vector<float>& out) const
{
    const double v = y / element_;
    const int j0 = static_cast<int>(std::floor(v)) % kTileSide;
    const int j1 = (j0 + 1) % kTileSide;
    const auto fy = static_cast<float>(v - std::floor(v));
    const std::size_t w = static_cast<std::size_t>(size_.width());
    const float* a = rows_->data() + static_cast<std::size_t>(j0) * w;
    const float* b = rows_->data() + static_cast<std::size_t>(j1) * w;
    for (std::size_t x = 0; x < w; ++x)
        out[x] = a[x] + fy * (b[x] - a[x]);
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
    const RowPasses passes = row_passes(c);
    const int across = (width + kMarkBandAlign - 1) / kMarkBandAlign;
    parallel_for(blocks, [&](int begin, int end) {
        std::vector<int> luma(static_cast<std::size_t>(kMarkBandAlign * width));
        std::vector<float> amplitude(static_cast<std::size_t>(across));
        std::vector<float> pattern(static_cast<std::size_t>(width));
        std::vector<std::uint32_t> scratch(2 * static_cast<std::size_t>(width));
        for (int block = begin; block < end; ++block) {
            const int top = block * kMarkBandAlign;
            const int rows = std::min(kMarkBandAlign, height - top);
            for (int y = 0; y < rows; ++y)
                passes.luma(band.constScanLine(top + y), width, luma.data() + static_cast<std::ptrdiff_t>(y) * width);
            for (int i = 0; i < across; ++i) {
                const int x0 = i * kMarkBandAlign;
                const int w = std::min(kMarkBandAlign, width - x0);
                amplitude[static_cast<std::size_t>(i)] = block_amplitude(block_activity(luma, width, x0, w, rows));
            }
            for (int y = 0; y < rows; ++y) {
                pattern_row(y0 + top + y, pattern);
                passes.add(band.scanLine(top + y), width, amplitude.data(), pattern.data(), scratch.data());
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
