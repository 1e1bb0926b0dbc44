#include "base/parallel.h"

#include "base/cgroup.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace quillora {

namespace {
    thread_local int pinned_workers = 0;
}

int worker_count()
{
    if (pinned_workers > 0)
        return pinned_workers;
    return usable_cpus();
}

void set_worker_count(int workers) { pinned_workers = std::max(0, workers); }

void parallel_for(int count, const std::function<void(int begin, int end)>& body)
{
    if (count <= 0)
        return;
    // Small jobs are not worth a thread start.
    const int workers = std::min(worker_count(), std::max(1, count / 16));
    if (workers <= 1) {
        body(0, count);
        return;
    }
    // The bands' bounds outlive the threads that read them: the threads join before any
    // local they use goes out of scope.
    const auto band_start
        = [count, workers](int band) { return static_cast<int>(static_cast<long long>(count) * band / workers); };
    // A band that throws (out of memory, say) hands its exception to the caller once every band
    // has finished, instead of ending the program from a worker thread.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
    {
        std::vector<std::jthread> threads;
        threads.reserve(static_cast<std::size_t>(workers - 1));
        const auto run_band = [&body, &failures, band_start](int band) {
            try {
                body(band_start(band), band_start(band + 1));
            } catch (...) {
                failures[static_cast<std::size_t>(band)] = std::current_exception();
            }
        };
        // Short of memory for a thread's stack, the bands left run here, one after another.
        int started = 1;
        try {
            for (; started < workers; ++started)
                threads.emplace_back(run_band, started);
        } catch (const std::system_error&) {
        }
        run_band(0);
        for (int band = started; band < workers; ++band)
            run_band(band);
    } // joins
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace quillora
