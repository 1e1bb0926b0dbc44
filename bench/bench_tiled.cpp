// A tiled confirmation (decode, font, stamp) of a 6000 × 4000 JPEG next to decoding it alone, and
// the stamp alone in each mark style next to the plain one (on all cores and on one, and for the
// single line).

#include "bench_confirm.h"
#include "median_reporter.h"
#include "base/parallel.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Gradients, a few soft blobs and sensor-like noise, so the JPEG is as hard to decode as a photo.
QByteArray photo_like_jpeg()
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 27) - 16;
            const double blob = 60 * std::sin(x * 0.0031) * std::cos(y * 0.0047) + 40 * std::sin((x + y) * 0.011);
            const auto channel = [&](double base) { return std::clamp(static_cast<int>(base + blob) + grain, 0, 255); };
            row[x] = qRgb(
                channel(255.0 * x / kWidth), channel(255.0 * y / kHeight), channel(128 + 60 * std::sin(x * 0.02)));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(90);
    if (!writer.write(picture))
        std::fprintf(stderr, "JPEG encoding failed: %s\n", qPrintable(writer.errorString()));
    return bytes;
}

const QByteArray& jpeg()
{
    static const QByteArray bytes = photo_like_jpeg();
    return bytes;
}

quillora::WatermarkRequest sample_request()
{
    quillora::WatermarkRequest request;
    request.text = QStringLiteral("SAMPLE");
    request.font_size = 40;
    request.rotation = 45;
    request.transparency = 128;
    request.layout = quillora::Layout::Tiled;
    return request;
}

void decode_jpeg(benchmark::State& state)
{
    const QByteArray& bytes = jpeg();
    for (auto _ : state) {
        QImage picture = QImage::fromData(bytes);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

void confirm_tiled(benchmark::State& state) { time_confirmation(state, jpeg(), sample_request()); }

// The mark styles the stamp is timed with: 0 plain white (the floor), 1 a colour, 2 outline and
// shadow, 3 the covering pattern with outline and shadow.
quillora::WatermarkRequest styled_request(std::int64_t style)
{
    quillora::WatermarkRequest request = sample_request();
    if (style >= 1)
        request.style.color = quillora::Rgba { 250, 200, 40, 255 };
    if (style >= 2) {
        request.style.outline = { 2, quillora::kBlack };
        request.style.shadow = { true, 3, 3, 4, quillora::kBlack };
    }
    if (style >= 3)
        request.cover.on = true;
    return request;
}

// The stamp alone, with the peak memory it adds beyond the decoded picture.
void stamp_tiled_only(benchmark::State& state)
{
    time_stamp(state, QImage::fromData(jpeg()), styled_request(state.range(0)));
}

// The same on one worker: the work per pixel, which a busy machine disturbs less than the
// time on all cores.
void stamp_tiled_one_worker(benchmark::State& state)
{
    quillora::set_worker_count(1);
    time_stamp(state, QImage::fromData(jpeg()), styled_request(state.range(0)));
    quillora::set_worker_count(0);
}

// The single line in each style (0 plain, 2 outline and shadow) at a named place.
void stamp_single_only(benchmark::State& state)
{
    quillora::WatermarkRequest request = styled_request(state.range(0));
    request.layout = quillora::Layout::Single;
    request.font_size = 160;
    request.placement.anchor = quillora::Anchor::BottomRight;
    time_stamp(state, QImage::fromData(jpeg()), request);
}

} // namespace

BENCHMARK(decode_jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(confirm_tiled)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(stamp_tiled_only)
    ->ArgName("style")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(stamp_tiled_one_worker)
    ->ArgName("style")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(stamp_single_only)
    ->ArgName("style")
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

namespace {

// Each style's median as a ratio to the plain one (style 0) of the same benchmark in this run.
void print_style_ratios(const std::vector<BenchMedian>& medians)
{
    for (const BenchMedian& median : medians) {
        if (!median.args.starts_with("style:"))
            continue;
        const auto plain = std::find_if(medians.begin(), medians.end(),
            [&](const BenchMedian& other) { return other.function == median.function && other.args == "style:0"; });
        if (plain != medians.end() && &*plain != &median && plain->time > 0)
            std::printf("%s/%s median: %.2f x the plain stamp\n", median.function.c_str(), median.args.c_str(),
                median.time / plain->time);
    }
}

} // namespace

int main(int argc, char** argv)
{
    MedianReporter reporter(print_style_ratios);
    return run_benchmarks_with_qt(
        argc, argv, [] { jpeg(); }, &reporter);
}
