// The stamp of a 6000 × 4000 picture with a logo (an SVG drawing, tiled alone, tiled beside the
// text, single in a corner) next to the plain tiled text, the floor, with the peak memory each
// adds beyond the picture.

#include "bench_confirm.h"
#include "watermark/logo.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QByteArray>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const QImage& picture()
{
    static const QImage image = [] {
        QImage made(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(made.scanLine(y));
            for (int x = 0; x < kWidth; ++x)
                row[x] = qRgb(x * 255 / kWidth, y * 255 / kHeight, (x ^ y) & 0xff);
        }
        return made;
    }();
    return image;
}

std::shared_ptr<const quillora::Logo> drawing()
{
    static const auto logo = [] {
        auto made = quillora::Logo::from_bytes(
            QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 48 48'>"
                              "<circle cx='24' cy='24' r='21' fill='#f3efe4' fill-opacity='0.85' stroke='#2b4c6f' "
                              "stroke-width='3'/><path d='M33 9 C22 13 15 23 14 37 L17 37 C19 27 25 19 33 9 Z' "
                              "fill='#2b4c6f'/></svg>"));
        return made ? *made : nullptr;
    }();
    return logo;
}

// 0: the text alone, tiled (the floor); 1: the logo alone, tiled; 2: logo and text, tiled;
// 3: logo and text, single, bottom-right.
quillora::WatermarkRequest request_for(std::int64_t kind)
{
    quillora::WatermarkRequest request;
    request.text = kind == 1 ? QString() : QStringLiteral("SAMPLE");
    request.font_size = 40;
    request.rotation = 45;
    request.transparency = 128;
    if (kind >= 1)
        request.logo = drawing();
    if (kind == 3) {
        request.layout = quillora::Layout::Single;
        request.placement.anchor = quillora::Anchor::BottomRight;
    }
    return request;
}

void stamp_with_logo(benchmark::State& state)
{
    const quillora::WatermarkRequest request = request_for(state.range(0));
    if (state.range(0) >= 1 && !request.logo) {
        state.SkipWithError("the drawing is refused");
        return;
    }
    time_stamp(state, picture(), request);
}

} // namespace

BENCHMARK(stamp_with_logo)
    ->ArgName("kind")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    return run_benchmarks_with_qt(argc, argv, [] { picture(); });
}
