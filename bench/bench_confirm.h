#pragma once

#include "bench_assets.h"
#include "support/process_memory.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QByteArray>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>

// One confirmation a loop: decode the JPEG, load the font at the request's size, stamp.
inline void time_confirmation(benchmark::State& state, const QByteArray& jpeg,
    const quillora::WatermarkRequest& request, const quillora::FaceChoice& choice = {})
{
    for (auto _ : state) {
        QImage picture = QImage::fromData(jpeg);
        auto font = quillora::Font::load(bench_font("arial.ttf"), request.font_size, choice);
        if (!font) {
            state.SkipWithError(font.error().c_str());
            return;
        }
        auto result = quillora::stamp_watermark(std::move(picture), *font, request, {});
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(result->constBits());
    }
}

// The stamp alone, on a fresh copy of the decoded picture each loop, with the peak memory it
// adds beyond the picture as the counter stamp_peak_KiB.
inline void time_stamp(benchmark::State& state, const QImage& decoded, const quillora::WatermarkRequest& request)
{
    long long extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QImage picture = decoded.copy();
        auto font = quillora::Font::load(bench_font("arial.ttf"), request.font_size);
        if (!font) {
            state.SkipWithError(font.error().c_str());
            return;
        }
        quillora::testing::reset_peak_resident();
        const long long before = quillora::testing::peak_resident_bytes();
        state.ResumeTiming();
        auto result = quillora::stamp_watermark(std::move(picture), *font, request, {});
        benchmark::DoNotOptimize(result->constBits());
        state.PauseTiming();
        extra = std::max(extra, quillora::testing::peak_resident_bytes() - before);
        state.ResumeTiming();
    }
    state.counters["stamp_peak_KiB"] = static_cast<double>(extra) / 1024.0;
}
