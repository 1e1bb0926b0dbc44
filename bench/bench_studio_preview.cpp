// The studio's preview after a settings change on a 20 MP picture: the engine's stamp on the
// preview-sized copy (tiled, and a single line with outline and shadow), next to the floor any
// redraw pays (a pass over the preview's pixels into the working format), and the stamp of the
// whole picture that the copy spares. The picture's decode and the copy are made once, as the
// studio keeps them while settings change.

#include "bench_assets.h"
#include "studio/preview_render.h"
#include "studio/run_arguments.h"

#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace quillora;

namespace {

constexpr int kWidth = 5472; // 20 MP, 3:2
constexpr int kHeight = 3648;
const QSize kBox(1200, 800); // a preview pane on a laptop screen

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

std::string picture_path() { return folder().filePath(QStringLiteral("twenty.bmp")).toStdString(); }

void write_picture()
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = qRgb((x * 255) / kWidth, (y * 255) / kHeight, ((x ^ y) & 63) * 3);
    }
    if (!picture.save(QString::fromStdString(picture_path())))
        std::fprintf(stderr, "cannot write the picture\n");
}

BatchOptions options_of(const OptionValues& values)
{
    const ParsedCommand parsed = parse_values(values);
    if (parsed.action != CommandAction::Run)
        std::fprintf(stderr, "%s\n", parsed.message.c_str());
    return parsed.options;
}

PreviewRenderer& renderer()
{
    static PreviewRenderer renderer(bench_assets_dir().toStdString());
    return renderer;
}

// Each iteration is one settings change: the size moves by one, as a slider drags it.
void preview_change(benchmark::State& state, OptionValues values)
{
    BatchOptions options = options_of(values);
    const int size = options.mark.request.font_size;
    int step = 0;
    for (auto _ : state) {
        options.mark.request.font_size = size + (step++ & 1);
        auto frame = renderer().render(picture_path(), options, kBox);
        if (!frame)
            state.SkipWithError(frame.error().c_str());
        benchmark::DoNotOptimize(frame);
    }
}

// The floor: the preview-sized copy converted once into the working format, as any redraw must.
void preview_floor(benchmark::State& state)
{
    auto frame = renderer().render(picture_path(), options_of({ { "text", "SAMPLE" } }), kBox);
    if (!frame) {
        state.SkipWithError(frame.error().c_str());
        return;
    }
    const QImage copy = frame->image.convertToFormat(QImage::Format_RGB32);
    for (auto _ : state) {
        QImage pass = copy.convertToFormat(QImage::Format_RGBA8888);
        benchmark::DoNotOptimize(pass.constBits());
    }
}

// What a preview at full resolution would cost instead: the 100 % view of the whole picture.
void full_size_stamp(benchmark::State& state)
{
    const BatchOptions options = options_of({ { "text", "SAMPLE" } });
    for (auto _ : state) {
        auto spot = renderer().render_spot(picture_path(), options, QRect(0, 0, kWidth, kHeight));
        if (!spot)
            state.SkipWithError(spot.error().c_str());
        benchmark::DoNotOptimize(spot);
    }
}

void preview_tiled(benchmark::State& state) { preview_change(state, { { "text", "© Ana Lima" }, { "size", "120" } }); }

void preview_single(benchmark::State& state)
{
    preview_change(state,
        { { "text", "© Ana Lima {year}" }, { "layout", "single" }, { "position", "bottom-right" }, { "size", "160" },
            { "margin", "3%" }, { "outline", "3,black" }, { "shadow", "4,4,8" } });
}

} // namespace

BENCHMARK(preview_floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(preview_tiled)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(preview_single)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(full_size_stamp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    return run_benchmarks_with_qt(argc, argv, [] {
        write_picture();
        // The decode and the copy, made once before anything is timed.
        (void)renderer().render(picture_path(), options_of({ { "text", "SAMPLE" } }), kBox);
    });
}
