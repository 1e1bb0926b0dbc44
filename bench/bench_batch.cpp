// The batch tool's speed and memory: a folder of 12-megapixel pictures with one job and with
// every core, one 20-megapixel picture against a bare decode and re-encode, the whole tool on a
// 20-megapixel baseline and progressive file beside `djpeg | cjpeg -quality 75` of the same file
// (the floor) in the same run, and the peak memory of one job measured on the real executable.

#include "bench_assets.h"
#include "base/settings.h"
#include "cli/watermark_file.h"
#include "export/atomic_write.h"
#include "export/encode.h"
#include "picture/decode.h"
#include "watermark/text_engine.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace quillora;

namespace {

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
    QString photo20[2]; // 6028 × 3391, baseline and progressive
    Fixtures()
    {
        photo20[0] = dir.filePath("photo20.jpg");
        photo20[1] = dir.filePath("photo20-progressive.jpg");
        const QImage twenty = QImage::fromData(photo_jpeg(6028, 3391));
        for (int progressive = 0; progressive < 2; ++progressive) {
            QImageWriter writer(photo20[progressive], "jpeg");
            writer.setQuality(90);
            writer.setProgressiveScanWrite(progressive != 0);
            if (!writer.write(twenty))
                std::abort();
        }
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

// Runs a program (words[0], a full path) over its arguments; with one_core it may use only the
// first core. Returns its exit status, or -1.
int run_program(std::vector<std::string> words, bool one_core)
{
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    if (one_core) {
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &first);
                break;
            }
        sched_setaffinity(0, sizeof first, &first); // the child inherits it
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (one_core)
        sched_setaffinity(0, sizeof all, &all);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Another build of the tool to measure beside this one in the same run (an earlier version,
// say), named by QUILLORA_BENCH_BASELINE_TOOL; empty when none is named.
std::string baseline_tool()
{
    const char* path = std::getenv("QUILLORA_BENCH_BASELINE_TOOL");
    return path != nullptr ? path : "";
}

// The real tool (as users get it) over the arguments; with baseline, the baseline tool.
int run_tool(const std::vector<std::string>& arguments, bool one_core, bool baseline = false)
{
    std::vector<std::string> words { baseline ? baseline_tool() : std::string(QUILLORA_BATCH_TOOL) };
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_program(std::move(words), one_core);
}

// The 20-megapixel file through the tool (tiled SAMPLE, q75, one job) and through the floor,
// a bare `djpeg | cjpeg -quality 75`; args: floor (2: the baseline tool instead, skipped when
// none is named), progressive, one core.
void BM_Photo20MP_ToolOrFloor(benchmark::State& state)
{
    Fixtures& f = fixtures();
    const std::string input = f.photo20[state.range(1)].toStdString();
    const std::string output = f.dir.filePath("photo20-out").toStdString();
    const bool one_core = state.range(2) != 0;
    const bool baseline = state.range(0) == 2;
    if (baseline && baseline_tool().empty()) {
        state.SkipWithError("no baseline tool named (QUILLORA_BENCH_BASELINE_TOOL)");
        return;
    }
    for (auto _ : state) {
        const int status = state.range(0) == 1
            ? run_program({ "/bin/sh", "-c", "djpeg \"$0\" | cjpeg -quality 75 > \"$1\".jpg", input, output }, one_core)
            : run_tool({ "--text", "SAMPLE", "--assets", bench_assets_dir().toStdString(), "--jobs", "1", "--overwrite",
                           input, "-o", output },
                one_core, baseline);
        if (status != 0)
            state.SkipWithError("the run failed");
    }
}

// The folder through the real tool with --jobs N (0: the default, one job per core); one_core
// pins it to a single core, the rate that all cores are measured against; baseline runs the
// baseline tool instead.
void BM_Folder50x12MP(benchmark::State& state)
{
    Fixtures& f = fixtures();
    const bool baseline = state.range(2) != 0;
    if (baseline && baseline_tool().empty()) {
        state.SkipWithError("no baseline tool named (QUILLORA_BENCH_BASELINE_TOOL)");
        return;
    }
    std::vector<std::string> arguments { "--text", "SAMPLE", "--assets", bench_assets_dir().toStdString(),
        "--overwrite", f.folder.toStdString(), "-o", f.dir.filePath("folder-out").toStdString() };
    if (state.range(0) > 0)
        arguments.insert(arguments.end(), { "--jobs", std::to_string(state.range(0)) });
    for (auto _ : state)
        if (run_tool(arguments, state.range(1) != 0, baseline) != 0)
            state.SkipWithError("the batch failed");
    state.SetItemsProcessed(state.iterations() * kFolderPictures);
}

// One 20-megapixel picture from file to written file, default tiled settings, the font
// loaded once as a batch worker does.
void BM_OneFile20MP_Watermark(benchmark::State& state)
{
    Fixtures& f = fixtures();
    auto font = Font::load(font_path(bench_assets_dir(), "arial"), 40);
    if (!font) {
        state.SkipWithError(font.error().c_str());
        return;
    }
    PictureRecipe recipe;
    recipe.request.text = QStringLiteral("SAMPLE");
    recipe.existing = Existing::Replace;
    const PlannedPicture picture { f.big.toStdString(), f.dir.filePath("big-out.jpg").toStdString(),
        f.dir.path().toStdString(), "big-out.jpg" };
    for (auto _ : state)
        if (const Status done = watermark_file(picture, *font, recipe).value; !done)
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
        if (!bytes || !write_file_atomically(output, bytes->bytes))
            state.SkipWithError("encode or write failed");
    }
}

// Runs argv, waits for it and returns its peak resident memory in KiB, or -1.
long spawn_and_measure(char** argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// Peak resident memory of the real tool over one picture, --jobs 1. A child started from this
// big process inherits its peak at exec, so a small helper (this program again, started with
// kMeasureFlag) starts the tool and reports the tool's own figure.
constexpr std::string_view kMeasureFlag = "--peak-rss-of";

long max_rss_kib(const QString& input, const QString& output)
{
    const std::vector<std::string> words { "/proc/self/exe", std::string(kMeasureFlag), QUILLORA_BATCH_TOOL, "--text",
        "SAMPLE", "--assets", bench_assets_dir().toStdString(), "--jobs", "1", "--overwrite", input.toStdString(), "-o",
        output.toStdString() };
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], 1);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    pid_t helper = 0;
    const int spawned = posix_spawn(&helper, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    char text[32] = {};
    const ssize_t got = spawned == 0 ? read(channel[0], text, sizeof text - 1) : -1;
    close(channel[0]);
    int status = 0;
    if (spawned == 0)
        waitpid(helper, &status, 0);
    return got > 0 ? std::atol(text) : -1;
}

void BM_PeakMemoryOneJob20MP(benchmark::State& state)
{
    Fixtures& f = fixtures();
    const QString out = f.dir.filePath("memory-out");
    long peak = 0;
    long base = 0;
    for (auto _ : state) {
        peak = max_rss_kib(state.range(0) < 0 ? f.big : f.photo20[state.range(0)], out);
        base = max_rss_kib(f.tiny, out);
    }
    if (peak < 0 || base < 0) {
        state.SkipWithError("the tool failed");
        return;
    }
    const double pixels = state.range(0) < 0 ? 5472.0 * 3648.0 : 6028.0 * 3391.0;
    const double rgba_mib = pixels * 4.0 / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peak / 1024.0;
    state.counters["tool_MiB"] = base / 1024.0;
    state.counters["rgba_MiB"] = rgba_mib;
    state.counters["picture_x_rgba"] = (peak - base) / 1024.0 / rgba_mib;
    state.counters["bytes_per_pixel"] = (peak - base) * 1024.0 / pixels;
}

// The machine's memory bandwidth with one thread and with every core (copying buffers far larger
// than the caches): the ceiling the folder's throughput meets once enough jobs run.
void BM_MemoryCopyBandwidth(benchmark::State& state)
{
    constexpr std::size_t kBytes = std::size_t(128) << 20;
    const int threads = static_cast<int>(state.range(0));
    std::vector<std::vector<char>> from(static_cast<std::size_t>(threads), std::vector<char>(kBytes, 1));
    std::vector<std::vector<char>> to(static_cast<std::size_t>(threads), std::vector<char>(kBytes, 0));
    for (auto _ : state) {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                std::memcpy(to[static_cast<std::size_t>(t)].data(), from[static_cast<std::size_t>(t)].data(), kBytes);
            });
    }
    // A copy reads and writes every byte.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes) * 2 * threads);
}

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

} // namespace

BENCHMARK(BM_Folder50x12MP)
    ->ArgNames({ "jobs", "one_core", "baseline" })
    ->Args({ 1, 1, 0 })
    ->Args({ 1, 0, 0 })
    ->Args({ 4, 0, 0 })
    ->Args({ 8, 0, 0 })
    ->Args({ 0, 0, 0 })
    ->Args({ 0, 0, 1 })
    ->Args({ 0, 0, 0 })
    ->Args({ 0, 0, 1 })
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_OneFile20MP_Watermark)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_OneFile20MP_BareReencode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_MemoryCopyBandwidth)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(cores())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Photo20MP_ToolOrFloor)
    ->ArgNames({ "floor", "progressive", "one_core" })
    ->Apply([](benchmark::internal::Benchmark* bench) {
        // The roads of one file and core count side by side, so they see the same machine.
        for (const int progressive : { 0, 1 })
            for (const int one_core : { 0, 1 })
                for (const int road : { 0, 1, 2 })
                    bench->Args({ road, progressive, one_core });
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_PeakMemoryOneJob20MP)
    ->ArgName("photo20_progressive")
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    if (argc > 2 && argv[1] == kMeasureFlag) {
        std::printf("%ld\n", spawn_and_measure(argv + 2));
        return 0;
    }
    return run_benchmarks(argc, argv);
}
