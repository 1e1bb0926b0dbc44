// The window's two JPEG costs at 20 megapixels: a repeated confirmation (a copy of the kept
// source, then the stamp) beside one that decodes the source afresh, and the save's encode on
// all cores beside the one-thread encode of the same picture.

#include "bench_assets.h"
#include "export/jpeg_encode.h"
#include "picture/decode.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

using namespace quillora;

namespace {

struct Photo {
    QTemporaryDir dir;
    QString path;
    Photo()
    {
        QImage picture(6028, 3391, QImage::Format_RGB32);
        std::uint32_t state = 7;
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                const int grain = static_cast<int>(state >> 29);
                row[x] = qRgb((x / 24 + grain) & 255, (y / 14 + grain) & 255, ((x ^ y) & 63) + 96);
            }
        }
        path = dir.filePath("photo20.jpg");
        if (!picture.save(path, "JPEG", 90))
            std::abort();
    }
};

Photo& photo()
{
    static Photo instance;
    return instance;
}

// arg 0: decode the source afresh (as before); 1: start from a copy of the kept source.
void BM_RepeatedConfirm20MP(benchmark::State& state)
{
    auto font = Font::load(bench_font("arial.ttf"), 40);
    auto kept = decode_picture(photo().path);
    if (!font || !kept) {
        state.SkipWithError("no font or picture");
        return;
    }
    const WatermarkRequest request { QStringLiteral("SAMPLE"), 40, 45, 128, Layout::Tiled };
    for (auto _ : state) {
        QImage source = kept->image;
        if (state.range(0) == 0) {
            auto decoded = decode_picture(photo().path);
            source = decoded ? std::move(decoded->image) : QImage();
        }
        auto result = stamp_watermark(std::move(source), *font, request, {});
        benchmark::DoNotOptimize(result.ok());
    }
}

// arg 0: one thread; 1: bands on all cores. The stamped picture's encode only.
void BM_SaveEncode20MP(benchmark::State& state)
{
    auto decoded = decode_picture(photo().path);
    if (!decoded) {
        state.SkipWithError("no picture");
        return;
    }
    const QImage picture = decoded->image.convertToFormat(QImage::Format_RGBA8888);
    for (auto _ : state) {
        auto bytes = encode_jpeg(picture, JpegSettings {}, state.range(0) != 0);
        benchmark::DoNotOptimize(bytes.ok());
    }
}

} // namespace

BENCHMARK(BM_RepeatedConfirm20MP)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveEncode20MP)->ArgName("parallel")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

QUILLORA_BENCH_MAIN();
