// What the largest accepted picture (200 megapixels) costs: one confirmation of each layout
// and the JPEG of the result, with the peak resident memory each step adds to what the
// process held before it (the README's "Limits" figures); a 12-megapixel confirmation with
// each hostile text; and (bench_bad_input.cpp) how fast header bombs are refused.

#include "bench_assets.h"
#include "export/encode.h"
#include "support/process_memory.h"
#include "picture/decode.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"
#include "reliability/hostile_text.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kWidth = 16000;
constexpr int kHeight = 12500; // 16000 × 12500 = the 200-megapixel limit exactly

// A picture of smooth gradients and fine stripes, so the JPEG is of photo size.
const QByteArray& largest_jpeg()
{
    static const QByteArray bytes = [] {
        QImage picture(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < kWidth; ++x)
                row[x] = qRgb((x >> 6) & 255, (y >> 6) & 255, ((x ^ y) & 15) * 16);
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        writer.setQuality(85);
        if (!writer.write(picture))
            std::fprintf(stderr, "cannot encode the 200 MP picture: %s\n", qPrintable(writer.errorString()));
        return out;
    }();
    return bytes;
}

void BM_confirm_largest_picture(benchmark::State& state, quillora::Layout layout)
{
    const QByteArray& jpeg = largest_jpeg();
    auto font = quillora::Font::load(bench_font("arial.ttf"), 40);
    if (!font) {
        state.SkipWithError(font.error().c_str());
        return;
    }
    quillora::WatermarkRequest request;
    request.text = QStringLiteral("SAMPLE");
    request.layout = layout;
    for (auto _ : state) {
        const std::int64_t before = quillora::testing::resident_bytes();
        quillora::testing::reset_peak_resident();
        auto decoded = quillora::decode_picture_bytes(jpeg);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        const std::int64_t after_decode = quillora::testing::peak_resident_bytes();
        auto stamped = quillora::stamp_watermark(std::move(decoded->image), *font, request, {});
        if (!stamped) {
            state.SkipWithError(stamped.error().c_str());
            return;
        }
        const std::int64_t after_stamp = quillora::testing::peak_resident_bytes();
        auto encoded = quillora::encode_picture(*stamped, {}, {});
        benchmark::DoNotOptimize(encoded);
        const std::int64_t after_encode = quillora::testing::peak_resident_bytes();
        state.counters["decode_peak_MB"] = double(after_decode - before) / (1024 * 1024);
        state.counters["confirm_peak_MB"] = double(after_stamp - before) / (1024 * 1024);
        state.counters["save_peak_MB"] = double(after_encode - before) / (1024 * 1024);
    }
}
BENCHMARK_CAPTURE(BM_confirm_largest_picture, tiled, quillora::Layout::Tiled)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_confirm_largest_picture, single, quillora::Layout::Single)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A 12-megapixel confirmation with each hostile text: long text is clipped by the picture, so
// each must finish well under 2 s.
void BM_confirm_hostile_text(benchmark::State& state, quillora::Layout layout)
{
    const auto texts = quillora::testing::hostile_texts();
    const auto& [name, text] = texts[std::size_t(state.range(0))];
    state.SetLabel(name);
    auto font = quillora::Font::load(bench_font("l_10646.ttf"), 40);
    if (!font) {
        state.SkipWithError(font.error().c_str());
        return;
    }
    QImage source(4000, 3000, QImage::Format_RGB32);
    source.fill(qRgb(90, 120, 150));
    quillora::WatermarkRequest request;
    request.text = text;
    request.layout = layout;
    for (auto _ : state) {
        auto stamped = quillora::stamp_watermark(source, *font, request, {});
        if (!stamped) {
            state.SkipWithError(stamped.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(stamped);
    }
}
BENCHMARK_CAPTURE(BM_confirm_hostile_text, tiled, quillora::Layout::Tiled)
    ->DenseRange(0, int(quillora::testing::hostile_texts().size()) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_confirm_hostile_text, single, quillora::Layout::Single)
    ->DenseRange(0, int(quillora::testing::hostile_texts().size()) - 1)
    ->Unit(benchmark::kMillisecond);

} // namespace

QUILLORA_BENCH_MAIN();
