// What "Save to File" costs on a 24-megapixel confirmed picture: dropping alpha, encoding
// the JPEG with metadata, and writing it atomically; and the memory a 100-megapixel save
// takes on top of the picture (run alone, as the peak is the process's:
// bench_export --benchmark_filter=peak).

#include "export/drop_alpha.h"
#include "export/atomic_write.h"
#include "export/encode.h"

#include <benchmark/benchmark.h>

#include <QColorSpace>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>

#include <sys/resource.h>

namespace {

// Detail everywhere, as a photograph has; a flat picture would flatter the encoder.
QImage confirmed_photo(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    // The fixed seed makes every run build the same picture; the unsigned arithmetic wraps modulo
    // 2^32 by definition.
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < width; ++x, line += 4) {
            // Noise is taken from the high bits, as the low bits of such a generator repeat after
            // short periods. A shift by 28 leaves 0 to 15, and by 26 leaves 0 to 63. The mask
            // wraps the sum: x = 250 with noise 10 gives 4.
            state = state * 1664525u + 1013904223u;
            line[0] = uchar((x + (state >> 28)) & 255);
            line[1] = uchar((y + (state >> 26)) & 255);
            line[2] = uchar((x + y) & 255);
            // Alpha varies within 200 to 255, so no pixel is fully transparent.
            line[3] = uchar(200 + ((state >> 16) & 55));
        }
    }
    return picture;
}

const QImage& photo()
{
    // Built on the first call and kept until exit: 6000 × 4000 × 4 bytes, or 96 MB.
    static const QImage picture = confirmed_photo(6000, 4000);
    return picture;
}

quillora::PictureMetadata camera_metadata()
{
    quillora::PictureMetadata metadata;
    metadata.icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    return metadata;
}

void drop_alpha_6000x4000(benchmark::State& state)
{
    for (auto _ : state) {
        QImage rgb = quillora::rgb_without_alpha(photo());
        benchmark::DoNotOptimize(rgb.constBits());
    }
}

// Qt's own conversion, for comparison (it keeps the stored colour for RGBA8888 too).
void qt_convert_6000x4000(benchmark::State& state)
{
    for (auto _ : state) {
        QImage rgb = photo().convertToFormat(QImage::Format_RGB888);
        benchmark::DoNotOptimize(rgb.constBits());
    }
}

void encode_jpeg_6000x4000(benchmark::State& state)
{
    const quillora::PictureMetadata metadata = camera_metadata();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto encoded = quillora::encode_picture(photo(), metadata, {});
        bytes = encoded ? encoded->bytes.size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(std::to_string(bytes / 1024) + " KiB");
}

void save_jpeg_6000x4000(benchmark::State& state)
{
    const quillora::PictureMetadata metadata = camera_metadata();
    // The directory and its file are deleted when dir goes out of scope. The path is the same each
    // loop, so from the second loop on the write replaces an existing file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    for (auto _ : state) {
        auto encoded = quillora::encode_picture(photo(), metadata, {});
        if (!encoded || !quillora::write_file_atomically(path, encoded->bytes)) {
            state.SkipWithError("save failed");
            break;
        }
    }
}

double peak_mib()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is a high-water mark that never falls. Linux gives it in KiB, hence one division
    // for MiB.
    return double(usage.ru_maxrss) / 1024.0;
}

void peak_memory_save_10000x10000(benchmark::State& state)
{
    const QImage picture = confirmed_photo(10000, 10000);
    // Read once the picture is filled, so its 400,000,000 bytes (about 381.5 MiB) are already in
    // the baseline and the difference shows only how far the save raises the peak.
    const double before = peak_mib();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    for (auto _ : state) {
        auto encoded = quillora::encode_picture(picture, camera_metadata(), {});
        if (!encoded || !quillora::write_file_atomically(path, encoded->bytes)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.counters["picture_MiB"] = double(picture.sizeInBytes()) / (1024.0 * 1024.0);
    state.counters["save_extra_MiB"] = peak_mib() - before;
}

void configure(benchmark::internal::Benchmark* benchmark)
{
    // Real time includes disk waits and work on other threads, which the main thread's CPU time
    // leaves out. The added minimum is the repetition least disturbed by other load.
    benchmark->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

} // namespace

// Benchmarks run in the order they are registered. This one comes first so that neither photo()
// nor an earlier encode has raised the peak, and it runs one iteration because a repeat would
// hardly move a mark that never falls.
BENCHMARK(peak_memory_save_10000x10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(drop_alpha_6000x4000)->Apply(configure);
BENCHMARK(qt_convert_6000x4000)->Apply(configure);
BENCHMARK(encode_jpeg_6000x4000)->Apply(configure);
BENCHMARK(save_jpeg_6000x4000)->Apply(configure);

BENCHMARK_MAIN();
