// Glob patterns over 2,000 long paths: the hostile patterns that backtracking took seconds over
// against the floor of a plain "*.jpg" over the same paths, measured in the same run. The
// ratio stays near the ratio of the patterns' lengths.

#include "cli/glob.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::vector<std::string>& long_paths()
{
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 2000; ++i) {
            std::string path;
            for (int folder = 0; folder < 8; ++folder)
                path += std::string(20, 'a') + "/";
            out.push_back(path + std::string(120, 'a') + std::to_string(i) + ".jpg");
        }
        return out;
    }();
    return paths;
}

double seconds_over_all(std::string_view pattern)
{
    const auto start = std::chrono::steady_clock::now();
    int matched = 0;
    for (const std::string& path : long_paths())
        matched += quillora::glob_matches_ending(pattern, path) ? 1 : 0;
    benchmark::DoNotOptimize(matched);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr std::array<std::string_view, 3> kHostile { "*a*a*a*a*a*a*b", "**/**/**/**/**/**/**/**/*b",
    "**/*a*a*/**/*a?a*/**/*b" };

void BM_hostile_glob(benchmark::State& state)
{
    const std::string_view pattern = kHostile[std::size_t(state.range(0))];
    state.SetLabel(std::string(pattern));
    double took = 0;
    for (auto _ : state)
        took = seconds_over_all(pattern);
    const double floor = seconds_over_all("*.jpg");
    state.counters["paths"] = double(long_paths().size());
    state.counters["vs_floor"] = took / floor;
}
BENCHMARK(BM_hostile_glob)->DenseRange(0, int(kHostile.size()) - 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
