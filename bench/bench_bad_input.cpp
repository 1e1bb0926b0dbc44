// How fast hostile headers are refused: a decode that trusted them would allocate gigabytes
// or inflate a bomb; refusing one must cost a header read, well under 100 ms. Then the length
// bombs, each against the floor of a good picture of the same few bytes decoded in the same
// run, and what a decode allocates per byte of input beyond the picture's pixels.

#include "allocation_meter.h"
#include "picture/decode.h"
#include "reliability/bad_files.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

using namespace quillora::testing;

void BM_refuse(benchmark::State& state, QByteArray (*make)())
{
    const QByteArray bytes = make();
    for (auto _ : state) {
        auto result = quillora::decode_picture_bytes(bytes);
        if (result.ok()) {
            state.SkipWithError("a hostile picture was accepted");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["file_bytes"] = double(bytes.size());
}

QByteArray png_100000() { return png_claiming(100000, 100000, 8, 6); }
QByteArray jpeg_65500() { return with_jpeg_size(encode(noise(16, 16), "jpeg"), 65500, 65500); }
QByteArray gif_65535() { return gif_claiming(65535, 65535); }
QByteArray tiff_100000() { return tiff_claiming(100000, 100000); }
QByteArray png_bomb_40000() { return png_deflate_bomb(40000, 40000); }

BENCHMARK_CAPTURE(BM_refuse, png_100000x100000, png_100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_refuse, jpeg_65500x65500, jpeg_65500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_refuse, gif_65535x65535, gif_65535)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_refuse, tiff_100000x100000, tiff_100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_refuse, one_bit_deflate_bomb_40000x40000, png_bomb_40000)->Unit(benchmark::kMicrosecond);

// A good 40 × 1 16-bit grey PNG: the shape of the first bomb, without its lie.
QByteArray small_good_png()
{
    QImage grey(40, 1, QImage::Format_Grayscale16);
    grey.fill(0);
    return encode(grey, "png");
}

struct Cost {
    double microseconds = 0;
    quillora::bench::AllocationFigures heap;
};

// One decode's time and heap, whatever its outcome.
Cost decode_cost(const QByteArray& bytes)
{
    quillora::bench::restart_allocation_meter();
    const auto start = std::chrono::steady_clock::now();
    auto result = quillora::decode_picture_bytes(bytes);
    benchmark::DoNotOptimize(result);
    const auto took = std::chrono::steady_clock::now() - start;
    return { std::chrono::duration<double, std::micro>(took).count(), quillora::bench::allocation_figures() };
}

void BM_refuse_length_bomb(benchmark::State& state)
{
    const LengthBomb bomb = length_bombs()[std::size_t(state.range(0))];
    state.SetLabel(bomb.file);
    const QByteArray floor_file = small_good_png();
    Cost worst;
    for (auto _ : state) {
        if (quillora::decode_picture_bytes(bomb.bytes).ok()) {
            state.SkipWithError("a length bomb was accepted");
            return;
        }
        state.PauseTiming();
        const Cost cost = decode_cost(bomb.bytes);
        worst.microseconds = std::max(worst.microseconds, cost.microseconds);
        worst.heap.largest = std::max(worst.heap.largest, cost.heap.largest);
        worst.heap.peak_live = std::max(worst.heap.peak_live, cost.heap.peak_live);
        state.ResumeTiming();
    }
    const Cost floor = decode_cost(floor_file);
    state.counters["file_bytes"] = double(bomb.bytes.size());
    state.counters["worst_us"] = worst.microseconds;
    state.counters["largest_alloc_KB"] = double(worst.heap.largest) / 1024;
    state.counters["heap_peak_KB"] = double(worst.heap.peak_live) / 1024;
    state.counters["floor_us"] = floor.microseconds;
    state.counters["floor_heap_peak_KB"] = double(floor.heap.peak_live) / 1024;
    state.counters["heap_vs_floor"]
        = double(worst.heap.peak_live) / double(std::max<std::int64_t>(1, floor.heap.peak_live));
}
BENCHMARK(BM_refuse_length_bomb)->DenseRange(0, int(length_bombs().size()) - 1)->Unit(benchmark::kMicrosecond);

// Good files whose bytes are mostly metadata a decoder reads whole: what the decode allocates
// beyond the picture's pixels, per byte of the file (README's bound: a small multiple).
QByteArray png_with_text(int megabytes)
{
    QByteArray png = encode(noise(64, 64), "png");
    QByteArray text("Comment");
    text.append('\0');
    text.append(QByteArray(qsizetype(megabytes) << 20, 'x'));
    QByteArray chunk;
    append_png_chunk(chunk, "tEXt", text);
    return png.insert(33, chunk);
}

QByteArray tiff_with_description(int megabytes)
{
    const std::uint32_t length = std::uint32_t(megabytes) << 20;
    QByteArray tiff = tiff_claiming(8, 8, 64, length);
    const qsizetype entry = tiff.indexOf(QByteArray("\x0e\x01\x02\0", 4)); // ImageDescription, ASCII
    const auto at = std::uint32_t(tiff.size());
    for (int i = 0; i < 4; ++i)
        tiff[entry + 8 + i] = char((at >> (8 * i)) & 0xff);
    return tiff + QByteArray(qsizetype(length) - 1, 'x') + QByteArray(1, '\0');
}

QByteArray jpeg_with_segments(int megabytes)
{
    QByteArray jpeg = encode(noise(64, 64), "jpeg");
    QByteArray comment("\xff\xfe\xff\xff", 4); // COM segments of the largest size
    comment.append(QByteArray(0xfffd, 'x'));
    for (int i = 0; i < megabytes * 16; ++i)
        jpeg.insert(2, comment);
    return jpeg;
}

void BM_memory_per_input_byte(benchmark::State& state, QByteArray (*make)(int))
{
    const QByteArray bytes = make(int(state.range(0)));
    Cost cost;
    std::int64_t pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cost = decode_cost(bytes);
        state.ResumeTiming();
        auto result = quillora::decode_picture_bytes(bytes);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        pixels = result->image.sizeInBytes();
    }
    state.counters["file_MB"] = double(bytes.size()) / (1 << 20);
    state.counters["heap_peak_MB"] = double(cost.heap.peak_live) / (1 << 20);
    state.counters["beyond_pixels_per_file_byte"] = double(cost.heap.peak_live - pixels) / double(bytes.size());
}
BENCHMARK_CAPTURE(BM_memory_per_input_byte, png_text, png_with_text)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_memory_per_input_byte, tiff_description, tiff_with_description)
    ->Arg(8)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_memory_per_input_byte, jpeg_comments, jpeg_with_segments)
    ->Arg(8)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);

} // namespace
