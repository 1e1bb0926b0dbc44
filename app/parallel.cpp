#include "app/parallel.h"

#include <algorithm>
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
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(workers - 1));
    for (int band = 1; band < workers; ++band)
        threads.emplace_back([&body, band_start, band] { body(band_start(band), band_start(band + 1)); });
    body(0, band_start(1));
    threads.clear(); // joins
}

} // namespace quillora
