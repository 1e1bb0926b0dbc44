// The invisible mark on a 20 MP photo-like JPEG, each next to its floor in the same run: marking
// the bands of the banded road (as its stampers would, three threads of one worker each) next
// to the whole banded road with a tiled visible mark; detection (decode and detect) next to the
// decode alone.
#include "bench_assets.h"
#include "median_reporter.h"
#include "base/parallel.h"
#include "cli/banded_jpeg.h"
#include "export/encode.h"
#include "invisible/detect.h"
#include "invisible/embed.h"
#include "invisible/mark_pictures.h"
#include "picture/decode.h"
#include "watermark/text_engine.h"

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 6028;
constexpr int kHeight = 3391;
constexpr int kStampers = 3; // the banded road's most stamping threads

QByteArray jpeg_of(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPEG", 90))
        std::abort();
    return bytes;
}

struct Fixture {
    QImage picture; // decoded, straight RGBA as a band leaves the visible stamp
    QByteArray plain; // the JPEG the road reads
    QByteArray marked; // the same marked, as a detector meets it
    Fixture()
    {
        const QImage made = quillora::testing::mark_picture(quillora::testing::PictureKind::Photo, kWidth, kHeight);
        plain = jpeg_of(made);
        picture = QImage::fromData(plain).convertToFormat(QImage::Format_RGBA8888);
        auto done = quillora::mark_invisible(picture, "bench", quillora::public_mark_key());
        if (!done)
            std::abort();
        marked = jpeg_of(*done);
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// The batch tool's default mark: a tiled line at the start values.
quillora::WatermarkRequest tiled_request()
{
    quillora::WatermarkRequest request;
    request.text = QStringLiteral("SAMPLE");
    return request;
}

// Today's banded road: decode, tiled stamp and encode, band by band on all cores.
void banded_road(benchmark::State& state)
{
    auto font = quillora::Font::load(bench_font("arial.ttf"), 40);
    if (!font) {
        state.SkipWithError(font.error().c_str());
        return;
    }
    quillora::EncodeOptions encode;
    for (auto _ : state) {
        auto written = quillora::watermark_jpeg_banded(fixture().plain, *font, tiled_request(), encode, nullptr);
        if (!written || !*written) {
            state.SkipWithError("the banded road was not taken");
            return;
        }
        benchmark::DoNotOptimize(written->value().constData());
    }
}

// What the invisible mark adds there: the marker prepared, then every band of the road's size
// marked in place by three threads of one worker each, as the road's stampers take bands.
void invisible_bands(benchmark::State& state)
{
    QImage& picture = fixture().picture;
    const int rows = quillora::band_rows_for(kWidth);
    const int bands = (kHeight + rows - 1) / rows;
    for (auto _ : state) {
        auto marker = quillora::InvisibleMarker::prepare(picture.size(), "bench", quillora::public_mark_key());
        std::atomic<int> next { 0 };
        std::atomic<bool> failed { false };
        {
            std::vector<std::jthread> stampers;
            for (int i = 0; i < kStampers; ++i)
                stampers.emplace_back([&] {
                    quillora::set_worker_count(1);
                    for (int band = next++; band < bands; band = next++) {
                        const int y0 = band * rows;
                        QImage view(picture.scanLine(y0), kWidth, std::min(rows, kHeight - y0), picture.bytesPerLine(),
                            picture.format());
                        failed = failed || !marker->mark(view, y0).ok();
                    }
                });
        }
        if (failed)
            state.SkipWithError("a band was refused");
    }
}

// The whole picture marked at once on all cores.
void invisible_whole(benchmark::State& state)
{
    for (auto _ : state) {
        auto marked = quillora::mark_invisible(fixture().picture, "bench", quillora::public_mark_key());
        benchmark::DoNotOptimize(marked->constBits());
    }
}

void decode_only(benchmark::State& state)
{
    for (auto _ : state) {
        auto picture = quillora::decode_picture_bytes(fixture().marked);
        benchmark::DoNotOptimize(picture->image.constBits());
    }
}

void decode_and_detect(benchmark::State& state)
{
    for (auto _ : state) {
        auto picture = quillora::decode_picture_bytes(fixture().marked);
        auto found = quillora::detect_invisible(picture->image, quillora::public_mark_key());
        if (!found || found->payload != std::string("bench")) {
            state.SkipWithError("the mark was not found");
            return;
        }
    }
}

} // namespace

BENCHMARK(banded_road)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(invisible_bands)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(invisible_whole)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(decode_only)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(decode_and_detect)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

namespace {

// The two ratios the mark is held to, from this run's medians.
void print_ratios(const std::vector<BenchMedian>& medians)
{
    const auto median = [&](const char* name) {
        const auto at
            = std::find_if(medians.begin(), medians.end(), [&](const BenchMedian& m) { return m.function == name; });
        return at == medians.end() ? 0.0 : at->time;
    };
    const auto ratio = [&](const char* part, const char* floor, const char* words) {
        if (median(part) > 0 && median(floor) > 0)
            std::printf("%s / %s median: %.2f (%s)\n", part, floor, median(part) / median(floor), words);
    };
    ratio("invisible_bands", "banded_road", "at most 0.5");
    ratio("decode_and_detect", "decode_only", "at most about 3");
}

} // namespace

int main(int argc, char** argv)
{
    MedianReporter reporter(print_ratios);
    return run_benchmarks_with_qt(
        argc, argv, [] { fixture(); }, &reporter);
}
