#pragma once

#include "bench_assets.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QByteArray>
#include <QImage>

#include <benchmark/benchmark.h>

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
