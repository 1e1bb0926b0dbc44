// How fast hostile headers are refused: a decode that trusted them would allocate gigabytes
// or inflate a bomb; refusing one must cost a header read, well under 100 ms.

#include "picture/decode.h"
#include "reliability/bad_files.h"

#include <QImage>

#include <benchmark/benchmark.h>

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

} // namespace
