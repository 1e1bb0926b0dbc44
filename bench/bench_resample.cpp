// The refit's cost: a full-resolution picture resampled to the preview's fitted size.

#include "base/parallel.h"
#include "picture/fit.h"
#include "picture/resample.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>
#include <string>

namespace {

// A camera-sized picture with detail everywhere (a flat one would flatter the caches).
QImage photo(int width, int height, QImage::Format format)
{
    // Built in ARGB32 whatever format is asked for, because the loop writes whole QRgb values; the
    // conversion at the end gives the requested layout.
    QImage picture(width, height, QImage::Format_ARGB32);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The fixed seed and the wrapping unsigned arithmetic give the same noise on every
            // run, so timings compare like with like.
            state = state * 1664525u + 1013904223u;
            // Masking with 55 leaves at most 55, so alpha stays within 200 to 255 and cannot spill
            // out of its byte.
            line[x] = qRgba(x & 255, y & 255, int(state >> 24), 200 + int((state >> 16) & 55));
        }
    }
    return picture.convertToFormat(format);
}

std::string format_name(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
        return "rgb32";
    case QImage::Format_ARGB32:
        return "argb32";
    case QImage::Format_RGBA8888:
        return "rgba8888";
    case QImage::Format_Grayscale8:
        return "grey8";
    case QImage::Format_RGBA64:
        return "rgba64";
    case QImage::Format_Indexed8:
        return "indexed8";
    default:
        return "format " + std::to_string(int(format));
    }
}

// Arguments: the pixel format.
void refit_6000x4000_to_780x520(benchmark::State& state)
{
    // Arg() carries the enum value as a plain integer, so it is cast back here.
    const auto format = static_cast<QImage::Format>(state.range(0));
    const QImage picture = photo(6000, 4000, format);
    // Width is the tighter bound: 780/6000 is 0.13 against 728/4000 at 0.182, and 4000 × 0.13
    // gives the 520 rows in the benchmark's name.
    const quillora::FitSize fitted = quillora::fit_size(780, 728, picture.width(), picture.height());
    for (auto _ : state) {
        QImage shown = quillora::resample_for_display(picture, fitted.width, fitted.height);
        benchmark::DoNotOptimize(shown.constBits());
    }
    state.SetLabel(format_name(format) + " to " + std::to_string(fitted.width) + "x" + std::to_string(fitted.height));
}

// The same work on one core: the total cost, whatever else the machine is doing.
void refit_6000x4000_to_780x520_one_worker(benchmark::State& state)
{
    // The count stays set after the call, so it goes back to 0 before the benchmark registered
    // next runs.
    quillora::set_worker_count(1);
    refit_6000x4000_to_780x520(state);
    quillora::set_worker_count(0);
}

} // namespace

BENCHMARK(refit_6000x4000_to_780x520_one_worker)
    ->ArgName("format")
    ->Arg(QImage::Format_RGB32)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Wall time is measured because work on other threads would be missing from the calling thread's
// CPU time. The added minimum shows the least disturbed of the 15 repetitions.
BENCHMARK(refit_6000x4000_to_780x520)
    ->ArgName("format")
    ->Arg(QImage::Format_RGB32)
    ->Arg(QImage::Format_ARGB32)
    ->Arg(QImage::Format_RGBA8888)
    ->Arg(QImage::Format_Grayscale8)
    ->Arg(QImage::Format_RGBA64)
    ->Arg(QImage::Format_Indexed8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

BENCHMARK_MAIN();
