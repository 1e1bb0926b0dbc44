// The window's repeated confirmation of a 100 MP picture: each round copies the kept source,
// stamps it, replaces the working picture and fits the preview to a 780 × 546 canvas, on eight
// workers. Each variant runs in a child of its own, since glibc's threshold, once fixed, stays
// fixed: arg 0 leaves glibc's rising threshold, 1 fixes it as the window does.
//
// Counters: settled_ratio, the resident size after the last round over the size after the
// first (the floor: both copies the window keeps on purpose); growth_mb, the difference; and
// round_s, the seconds of one round after the first.

#include "bench_assets.h"
#include "base/parallel.h"
#include "base/picture_memory.h"
#include "picture/resample.h"
#include "support/process_memory.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillora;

namespace {

constexpr int kRounds = 5;

struct Figures {
    long long first = -1; // resident bytes after the first round
    long long last = -1; // after the last
    double round_seconds = 0;
};

Figures confirm_rounds(bool fixed_threshold)
{
    if (fixed_threshold)
        return_freed_buffers_to_system();
    set_worker_count(8);
    QImage kept(12000, 8400, QImage::Format_RGB32);
    if (kept.isNull())
        return {};
    for (int y = 0; y < kept.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(kept.scanLine(y));
        for (int x = 0; x < kept.width(); ++x)
            line[x] = qRgb(x / 50, y / 40, (x + y) / 80);
    }
    auto font = Font::load(bench_font("arial.ttf"), 40);
    if (!font)
        return {};
    const WatermarkRequest request { QStringLiteral("SAMPLE"), 40, 45, 128, Layout::Tiled };
    Figures figures;
    QImage working;
    QImage preview;
    auto started = std::chrono::steady_clock::now();
    for (int round = 1; round <= kRounds; ++round) {
        auto stamped = stamp_watermark(kept, *font, request, {});
        if (!stamped)
            return {};
        working = std::move(*stamped);
        preview = resample_for_display(working, 780, 546);
        if (round == 1) {
            figures.first = testing::resident_bytes();
            started = std::chrono::steady_clock::now();
        }
    }
    figures.last = testing::resident_bytes();
    figures.round_seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / (kRounds - 1);
    return figures;
}

// The rounds in a child; its figures come back through a pipe.
Figures in_child(bool fixed_threshold)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const Figures figures = confirm_rounds(fixed_threshold);
        const bool written = write(ends[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
        _exit(written ? 0 : 1);
    }
    close(ends[1]);
    Figures figures;
    if (child < 0 || read(ends[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures))
        figures = {};
    close(ends[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return figures;
}

void BM_ConfirmAgain100MP(benchmark::State& state)
{
    Figures figures;
    for (auto _ : state)
        figures = in_child(state.range(0) != 0);
    if (figures.first <= 0 || figures.last <= 0) {
        state.SkipWithError("the rounds did not run");
        return;
    }
    state.counters["settled_ratio"] = static_cast<double>(figures.last) / static_cast<double>(figures.first);
    state.counters["growth_mb"] = static_cast<double>(figures.last - figures.first) / (1024.0 * 1024.0);
    state.counters["round_s"] = figures.round_seconds;
}

} // namespace

BENCHMARK(BM_ConfirmAgain100MP)
    ->ArgName("fixed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

QUILLORA_BENCH_MAIN();
