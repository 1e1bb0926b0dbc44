// The batch tool's speed and memory: a folder of 12-megapixel pictures with one job and with
// every core, one 20-megapixel picture against a bare decode and re-encode, and the peak memory
// of one job measured on the real executable.

#include "app/settings.h"
#include "cli/batch.h"
#include "cli/watermark_file.h"
#include "export/encode.h"
#include "picture/decode.h"
#include "watermark/text_engine.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

using namespace quillora;

namespace {

const QString kAssets = QStringLiteral(QUILLORA_ASSETS);
constexpr int kFolderPictures = 50;

// A photograph-like JPEG: gradients with grain, so the codec does realistic work.
QByteArray photo_jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    std::minstd_rand grain(7);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int noise = static_cast<int>(grain() % 17) - 8;
            row[3 * x] = static_cast<uchar>(std::clamp(x * 255 / width + noise, 0, 255));
            row[3 * x + 1] = static_cast<uchar>(std::clamp(y * 255 / height + noise, 0, 255));
            row[3 * x + 2] = static_cast<uchar>(std::clamp(128 + (x ^ y) % 64 + noise, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// Fixtures made once per process, in a folder removed at exit.
struct Fixtures {
    QTemporaryDir dir;
    QString folder; // kFolderPictures pictures of 4000 × 3000
    QString big; // one picture of 5472 × 3648
    QString tiny; // 16 × 16, for the tool's own memory without a picture
    Fixtures()
    {
        folder = dir.filePath("folder");
        QDir().mkpath(folder);
        const QByteArray twelve = photo_jpeg(4000, 3000);
        for (int i = 0; i < kFolderPictures; ++i)
            write(folder + QStringLiteral("/photo-%1.jpg").arg(i, 2, 10, QLatin1Char('0')), twelve);
        big = dir.filePath("big.jpg");
        write(big, photo_jpeg(5472, 3648));
        tiny = dir.filePath("tiny.jpg");
        write(tiny, photo_jpeg(16, 16));
    }
};

Fixtures& fixtures()
{
    static Fixtures instance;
    return instance;
}

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void BM_Folder50x12MP(benchmark::State& state)
{
    Fixtures& f = fixtures();
    BatchOptions options;
    options.text = "SAMPLE";
    options.assets_dir = kAssets.toStdString();
    options.inputs = { f.folder.toStdString() };
    options.output_dir = f.dir.filePath("folder-out").toStdString();
    options.overwrite = true;
    options.jobs = static_cast<int>(state.range(0));
    std::FILE* sink = std::fopen("/dev/null", "w");
    BatchEnvironment environment;
    environment.err = sink;
    for (auto _ : state)
        if (run_batch(options, environment) != 0)
            state.SkipWithError("the batch failed");
    std::fclose(sink);
    state.SetItemsProcessed(state.iterations() * kFolderPictures);
    state.counters["jobs"] = static_cast<double>(options.jobs);
}

// One 20-megapixel picture from file to written file, default tiled settings, the font
// loaded once as a batch worker does.
void BM_OneFile20MP_Watermark(benchmark::State& state)
{
    Fixtures& f = fixtures();
    auto font = Font::load(font_path(kAssets, "arial"), 40);
    if (!font) {
        state.SkipWithError(font.error().c_str());
        return;
    }
    PictureRecipe recipe;
    recipe.request.text = QStringLiteral("SAMPLE");
    recipe.existing = Existing::Replace;
    recipe.output_root = f.dir.path().toStdString();
    const PlannedPicture picture { f.big.toStdString(), f.dir.filePath("big-out.jpg").toStdString() };
    for (auto _ : state)
        if (const Status done = watermark_file(picture, *font, recipe); !done)
            state.SkipWithError(done.error().c_str());
}

// The same file decoded and written again at quality 75, with no watermark.
void BM_OneFile20MP_BareReencode(benchmark::State& state)
{
    Fixtures& f = fixtures();
    const QString output = f.dir.filePath("big-bare.jpg");
    for (auto _ : state) {
        auto decoded = decode_picture(f.big);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        auto bytes = encode_picture(decoded->image, decoded->metadata, EncodeOptions {});
        if (!bytes || !write_file_atomically(output, *bytes))
            state.SkipWithError("encode or write failed");
    }
}

// Peak resident memory of the real tool over one picture, --jobs 1, less the tool's own
// (a 16 × 16 picture), against the picture's RGBA size.
long max_rss_kib(const QString& input, const QString& output)
{
    const std::vector<std::string> words { QUILLORA_BATCH_TOOL, "--text", "SAMPLE", "--assets", kAssets.toStdString(),
        "--jobs", "1", "--overwrite", input.toStdString(), "-o", output.toStdString() };
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

void BM_PeakMemoryOneJob20MP(benchmark::State& state)
{
    Fixtures& f = fixtures();
    const QString out = f.dir.filePath("memory-out");
    long peak = 0;
    long base = 0;
    for (auto _ : state) {
        peak = max_rss_kib(f.big, out);
        base = max_rss_kib(f.tiny, out);
    }
    if (peak < 0 || base < 0) {
        state.SkipWithError("the tool failed");
        return;
    }
    const double rgba_mib = 5472.0 * 3648.0 * 4.0 / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peak / 1024.0;
    state.counters["tool_MiB"] = base / 1024.0;
    state.counters["rgba_MiB"] = rgba_mib;
    state.counters["picture_x_rgba"] = (peak - base) / 1024.0 / rgba_mib;
}

} // namespace

BENCHMARK(BM_Folder50x12MP)->Arg(1)->Arg(cores())->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OneFile20MP_Watermark)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_OneFile20MP_BareReencode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_PeakMemoryOneJob20MP)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
