/*
 * Times the text engine on very long or awkward single lines, on a tiled block, and on font
 * loading and shaping alone. Each drawing benchmark builds its text and alpha layer before the
 * timed loop, then loads a new font and draws in every round, so the load is part of the figure.
 * The shaping benchmark loads its font once and times only the shaping.
 */
#include "bench_assets.h"
#include "watermark/estimate.h"
#include "watermark/draw_text.h"
#include "watermark/text_engine.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstdlib>

using namespace quillora;

namespace {

QString font_path(const char* name) { return bench_font(name); }

// Aborts when the font cannot be loaded, so callers get a usable Font without checking; the
// message goes to stderr first.
Font load_or_die(const char* name, int size)
{
    auto font = Font::load(font_path(name), size);
    if (!font) {
        std::fprintf(stderr, "%s\n", font.error().c_str());
        std::abort();
    }
    return std::move(font).value();
}

enum class Text { Letters, Marks, MixedBidi, EmojiZwj, Controls, Overrides };

QString long_text(Text kind)
{
    QString s;
    switch (kind) {
    case Text::Letters:
        for (int i = 0; i < 100000; ++i)
            s += QChar(u'a' + i % 26);
        break;
    // One base letter carries all 20000 marks, cycling through U+0300 to U+030F.
    case Text::Marks:
        s = QStringLiteral("a");
        for (int i = 0; i < 20000; ++i)
            s += QChar(0x0300 + i % 16);
        break;
    // Direction flips every three characters: i = 0 to 2 gives Latin, 3 to 5 Hebrew, so 2000
    // characters make 667 short runs.
    case Text::MixedBidi:
        for (int i = 0; i < 2000; ++i)
            s += (i / 3) % 2 ? QChar(0x05D0 + i % 27) : QChar(u'a' + i % 26);
        break;
    case Text::EmojiZwj:
        for (int i = 0; i < 10000; ++i)
            s += QStringLiteral("👩\u200D👩\u200D👧\u200D👦");
        break;
    case Text::Controls:
        for (int i = 0; i < 50000; ++i)
            s += QChar(i % 32) + QStringLiteral("\uFFFF");
        break;
    // No override or isolate is ever closed, so the nesting asked for soon passes the 125 levels
    // the Unicode bidi algorithm allows.
    case Text::Overrides:
        for (int i = 0; i < 20000; ++i)
            s += QStringLiteral("\u202Eab\u202Dשל\u2067");
        break;
    }
    return s;
}

// One single-layout confirmation's text work on a 24-megapixel picture: load, draw at 0.6 W, 0.75 H.
void BM_single_line(benchmark::State& state, Text kind)
{
    const QString text = long_text(kind);
    AlphaMask layer(6000, 4000);
    for (auto _ : state) {
        Font font = load_or_die("l_10646.ttf", 40);
        // Text that would cross the right edge ends at 3600 instead of starting there: an
        // estimated width of 3000 gives x = 600, and a very long text starts far left of the
        // layer.
        const double x = 6000 * 0.6 - (6000 * 0.6 + estimated_width(text) > 6000 ? estimated_width(text) : 0);
        draw_text(layer, font, text, x, 4000 * 0.75, font.ascender() + 4, 128);
        benchmark::DoNotOptimize(layer.alpha.data());
    }
    // The label gives the real length, as the case names may count repeats: each emoji family
    // takes 11 units, so emoji_zwj_10000 reports 110000.
    state.SetLabel(std::to_string(text.size()) + " UTF-16 units");
}
BENCHMARK_CAPTURE(BM_single_line, letters_100000, Text::Letters)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_single_line, combining_marks_20000, Text::Marks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_single_line, mixed_ltr_rtl_2000, Text::MixedBidi)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_single_line, emoji_zwj_10000, Text::EmojiZwj)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_single_line, controls_and_uffff, Text::Controls)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_single_line, bidi_overrides, Text::Overrides)->Unit(benchmark::kMillisecond);

// The tiled block of a 12-megapixel picture (layer 8000 × 6000): a short text repeated on every other line.
void BM_tiled_block(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const QString text = QStringLiteral("Quillora ©");
    // Size changes only the row count, since the width estimate takes just the text: size 40 gives
    // 150 rows, size 200 gives 30.
    const int columns = 8000 / estimated_width(text), rows = 6000 / size;
    QString block;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            block += text + u' ';
        block += QStringLiteral("\n\n");
    }
    AlphaMask layer(8000, 6000);
    for (auto _ : state) {
        Font font = load_or_die("arial.ttf", size);
        draw_text(layer, font, block, 0, 0, font.ascender() + 4, 128);
        benchmark::DoNotOptimize(layer.alpha.data());
    }
}
BENCHMARK(BM_tiled_block)->ArgName("size")->Arg(20)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

// Loading checks the whole file (table bounds and checksums) before FreeType sees it.
void BM_load(benchmark::State& state)
{
    // The temporary Font dies within each round, so releasing it is timed too.
    for (auto _ : state)
        benchmark::DoNotOptimize(load_or_die("l_10646.ttf", 40).ascender());
}
BENCHMARK(BM_load)->Unit(benchmark::kMicrosecond);

void BM_shape_100000(benchmark::State& state)
{
    const QString text = long_text(Text::Letters);
    Font font = load_or_die("l_10646.ttf", 40);
    for (auto _ : state)
        benchmark::DoNotOptimize(font.shape_line(text));
}
BENCHMARK(BM_shape_100000)->Unit(benchmark::kMillisecond);

} // namespace

QUILLORA_BENCH_MAIN();
