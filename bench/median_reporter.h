#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// One benchmark's median real time in this run, by its function and arguments.
struct BenchMedian {
    std::string function;
    std::string args;
    double time = 0;
};

// The console's report, then what `finish` prints from the run's medians (ratios to a floor
// measured in the same run), before the console's own last lines.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    using Finish = std::function<void(const std::vector<BenchMedian>& medians)>;
    explicit MedianReporter(Finish finish)
        : finish_(std::move(finish))
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.aggregate_name == "median")
                medians_.push_back({ run.run_name.function_name, run.run_name.args, run.GetAdjustedRealTime() });
    }
    void Finalize() override
    {
        finish_(medians_);
        benchmark::ConsoleReporter::Finalize();
    }

private:
    Finish finish_;
    std::vector<BenchMedian> medians_;
};
