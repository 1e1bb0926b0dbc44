#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

// Where the benchmarks find the fonts, so they run from any build folder: --assets=DIR (taken out
// of the arguments before Google Benchmark reads them), else QUILLORA_ASSETS in the environment,
// else assets/ below the current folder.
inline QString& bench_assets_dir()
{
    static QString dir = [] {
        const char* from_environment = std::getenv("QUILLORA_ASSETS");
        return QDir(
            from_environment && *from_environment ? QString::fromLocal8Bit(from_environment) : QStringLiteral("assets"))
            .absolutePath();
    }();
    return dir;
}

inline QString bench_font(const char* file_name)
{
    return bench_assets_dir() + QLatin1Char('/') + QLatin1String(file_name);
}

inline void take_assets_option(int& argc, char** argv)
{
    constexpr const char* kOption = "--assets=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, std::strlen(kOption)) == 0)
            bench_assets_dir() = QDir(QString::fromLocal8Bit(argv[i] + std::strlen(kOption))).absolutePath();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

// What BENCHMARK_MAIN() does, with the --assets option taken out first.
inline int run_benchmarks(int argc, char** argv)
{
    take_assets_option(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The same inside a QCoreApplication (Qt's image plug-ins), with prepare() run once the arguments
// are read and before the first benchmark, so its set-up is not timed; display (when given)
// replaces the console's reporter.
template <typename Prepare>
int run_benchmarks_with_qt(int argc, char** argv, Prepare prepare, benchmark::BenchmarkReporter* display = nullptr)
{
    take_assets_option(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    prepare();
    benchmark::RunSpecifiedBenchmarks(display);
    benchmark::Shutdown();
    return 0;
}

#define QUILLORA_BENCH_MAIN()                                                                                          \
    int main(int argc, char** argv) { return run_benchmarks(argc, argv); }
