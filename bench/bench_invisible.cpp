// The invisible mark on a 20 MP photo-like JPEG, each next to its floor in the same run: the
// banded road the tool takes with the default tiled text, with and without the invisible mark;
// marking the bands alone (as the road's stampers would, three threads of one worker each) next
// to the whole banded road with a tiled visible mark; detection (decode and detect) next to the
// decode alone.
#include "bench_assets.h"
#include "median_reporter.h"
#include "base/parallel.h"
#include "road/banded_jpeg.h"
#include "road/road_memory.h"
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
        auto written = quillora::watermark_jpeg_banded(fixture().plain, *font, tiled_request(), encode);
        if (!written || !*written) {
            state.SkipWithError("the banded road was not taken");
            return;
        }
        benchmark::DoNotOptimize(written->value().bytes.constData());
    }
}

// The road the tool takes with --invisible: the same picture and default tiled text through the
// road's request-per-picture form, with and without the invisible mark, on all cores (argument
// 0) or on two, where the decoding thread stamps and marks every band itself.
void road_marks(benchmark::State& state, bool invisible)
{
    auto font = quillora::Font::load(bench_font("arial.ttf"), 40);
    if (!font) {
        state.SkipWithError(font.error().c_str());
        return;
    }
    const quillora::InvisibleRequest request { "bench", quillora::public_mark_key() };
    const quillora::RoadMarks marks { true, invisible ? &request : nullptr };
    const quillora::RequestFor request_for
        = [](const QSize&, const quillora::PictureMetadata&) { return tiled_request(); };
    quillora::EncodeOptions encode;
    quillora::set_worker_count(static_cast<int>(state.range(0)));
    QByteArray written;
    for (auto _ : state) {
        QByteArray bytes = fixture().plain;
        auto road = quillora::watermark_jpeg_banded(bytes, *font, request_for, encode, 0, nullptr, marks);
        if (!road || !*road) {
            state.SkipWithError("the banded road was not taken");
            break;
        }
        written = std::move(road->value().bytes);
    }
    quillora::set_worker_count(0);
    if (invisible && !written.isEmpty()) {
        auto decoded = quillora::decode_picture_bytes(written);
        auto found = quillora::detect_invisible(decoded->image, quillora::public_mark_key());
        if (!found || found->payload != std::string("bench"))
            state.SkipWithError("the road's picture holds no mark");
    }
}

void road_visible(benchmark::State& state) { road_marks(state, false); }
void road_visible_invisible(benchmark::State& state) { road_marks(state, true); }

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
BENCHMARK(road_visible)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(road_visible_invisible)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(invisible_bands)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(invisible_whole)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(decode_only)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(decode_and_detect)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

namespace {

// The two ratios the mark is held to, from this run's medians.
void print_ratios(const std::vector<BenchMedian>& medians)
{
    const auto median = [&](const char* name, const char* args = "") {
        const auto at = std::find_if(
            medians.begin(), medians.end(), [&](const BenchMedian& m) { return m.function == name && m.args == args; });
        return at == medians.end() ? 0.0 : at->time;
    };
    const auto ratio = [&](const char* part, const char* floor, const char* words) {
        if (median(part) > 0 && median(floor) > 0)
            std::printf("%s / %s median: %.2f (%s)\n", part, floor, median(part) / median(floor), words);
    };
    ratio("invisible_bands", "banded_road", "at most 0.5");
    for (const char* workers : { "0", "2" }) {
        const double without = median("road_visible", workers);
        const double with = median("road_visible_invisible", workers);
        if (without > 0 && with > 0)
            std::printf("road_visible_invisible/%s: (with - without) / without median: %.2f (at most 0.5)\n", workers,
                (with - without) / without);
    }
    ratio("decode_and_detect", "decode_only", "at most about 3");
}

} // namespace

int main(int argc, char** argv)
{
    MedianReporter reporter(print_ratios);
    return run_benchmarks_with_qt(
        argc, argv, [] { fixture(); }, &reporter);
}
