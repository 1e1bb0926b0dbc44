#include "base/parallel.h"

#include <algorithm>
#include <exception>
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
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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
        for (int band = 1; band < workers; ++band)
            threads.emplace_back([&body, &failures, band_start, band] {
                try {
                    body(band_start(band), band_start(band + 1));
                } catch (...) {
                    failures[static_cast<std::size_t>(band)] = std::current_exception();
                }
            });
        try {
            body(0, band_start(1));
        } catch (...) {
            failures[0] = std::current_exception();
        }
    } // joins
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace quillora
