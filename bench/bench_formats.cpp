// The new formats' costs on photograph-sized pictures, each beside a JPEG floor measured in
// the same run: decoding a 12-megapixel HEIC and a 20-megapixel DNG against decoding a
// 12-megapixel JPEG; encoding a 12-megapixel WebP and AVIF against encoding the same picture
// as JPEG. Ratios: divide the times. Real time, all cores.

#include "export/encode.h"
#include "picture/decode.h"
#include "support/dng_fixture.h"
#include "support/heif_fixture.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>

namespace {

// Smooth light with sensor-like noise: neither flat (flattering) nor pure noise (hopeless).
QImage photo(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 keeps one 32-bit QRgb per pixel, so the row can be written through this
        // cast; qRgb sets the alpha byte to 255, as the format expects.
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top three bits give 0 to 7. The same value goes to all three channels, so the
            // noise changes brightness rather than hue.
            const int noise = int(state >> 29);
            // In a 4000 × 3000 picture, x = 2000 and y = 1500 with noise 3 give 103, 123 and 153.
            // The sums peak below 256, so the masks never wrap a gradient into a hard edge.
            line[x] = qRgb((x * 200 / width + noise) & 255, (y * 180 / height + 30 + noise) & 255,
                ((x + y) * 120 / (width + height) + 90 + noise) & 255);
        }
    }
    return picture;
}

const QImage& twelve_mp()
{
    // The JPEG and HEIC inputs and all three encoders share this one picture, which keeps their
    // times comparable.
    static const QImage picture = photo(4000, 3000);
    return picture;
}

const QByteArray& jpeg_12mp()
{
    static const QByteArray bytes = [] {
        quillora::EncodeOptions options;
        options.quality = 90;
        return quillora::encode_picture(twelve_mp(), {}, options)->bytes;
    }();
    return bytes;
}

const QByteArray& heic_12mp()
{
    static const QByteArray bytes = [] {
        quillora::fixture::HeifRequest request;
        request.pixels = twelve_mp();
        request.quality = 80;
        return quillora::fixture::make_heif(request);
    }();
    return bytes;
}

const QByteArray& dng_20mp()
{
    // 5472 × 3648 is about 1.66 times the pixels of the JPEG floor, so the ratio of the two times
    // includes that factor.
    static const QByteArray bytes = quillora::fixture::make_dng(photo(5472, 3648));
    return bytes;
}

// The caller's argument is evaluated before this body runs, so building the input, which costs an
// encode, stays outside the timed loop.
void decode(benchmark::State& state, const QByteArray& bytes)
{
    for (auto _ : state) {
        auto decoded = quillora::decode_picture_bytes(bytes);
        if (!decoded)
            state.SkipWithError(decoded.error().c_str());
        benchmark::DoNotOptimize(decoded);
    }
    // The size of the compressed input in decimal megabytes, not of the decoded pixels: 3,500,000
    // bytes show as 3.5.
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

void encode(benchmark::State& state, quillora::ImageFormat format)
{
    // Only the format differs between the three encoders; the other options keep their defaults.
    quillora::EncodeOptions options;
    options.format = format;
    for (auto _ : state) {
        auto bytes = quillora::encode_picture(twelve_mp(), {}, options);
        if (!bytes)
            state.SkipWithError(bytes.error().c_str());
        else
            state.counters["MB"] = double(bytes->bytes.size()) / 1e6;
    }
}

void floor_decode_jpeg_12mp(benchmark::State& state) { decode(state, jpeg_12mp()); }
void decode_heic_12mp(benchmark::State& state) { decode(state, heic_12mp()); }
void decode_dng_20mp(benchmark::State& state) { decode(state, dng_20mp()); }
void floor_encode_jpeg_12mp(benchmark::State& state) { encode(state, quillora::ImageFormat::Jpeg); }
void encode_webp_12mp(benchmark::State& state) { encode(state, quillora::ImageFormat::Webp); }
void encode_avif_12mp(benchmark::State& state) { encode(state, quillora::ImageFormat::Avif); }

} // namespace

// The iteration count is pinned, so the library does not search for one and each result is the
// mean of just three loops. Coming first, this benchmark also builds twelve_mp() ahead of its own
// loop, so the encoders below find it ready.
BENCHMARK(floor_decode_jpeg_12mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(decode_heic_12mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(decode_dng_20mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(floor_encode_jpeg_12mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(encode_webp_12mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(encode_avif_12mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
