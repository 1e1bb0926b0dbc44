#include "base/parallel.h"

#include "base/cgroup.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace quillora {

namespace {

    thread_local int pinned_workers = 0;

    // Runs job(worker) for every worker in [0, workers), the first on the calling thread, and
    // returns once all have finished. A worker that throws (out of memory, say) hands its
    // exception to the caller, the first worker's first, instead of ending the program from
    // a worker thread.
    void run_workers(int workers, const std::function<void(int worker)>& job)
    {
        std::vector<std::exception_ptr> failures(static_cast<std::size_t>(workers));
        {
            // The threads join before any local they use goes out of scope.
            std::vector<std::jthread> threads;
            threads.reserve(static_cast<std::size_t>(workers - 1));
            const auto run = [&job, &failures](int worker) {
                try {
                    job(worker);
                } catch (...) {
                    failures[static_cast<std::size_t>(worker)] = std::current_exception();
                }
            };
            // Short of memory for a thread's stack, the workers left run here, one after another.
            int started = 1;
            try {
                for (; started < workers; ++started)
                    threads.emplace_back(run, started);
            } catch (const std::system_error&) {
            }
            run(0);
            for (int worker = started; worker < workers; ++worker)
                run(worker);
        } // joins
        for (const auto& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
    }

} // namespace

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
    const auto band_start
        = [count, workers](int band) { return static_cast<int>(static_cast<long long>(count) * band / workers); };
    run_workers(workers, [&](int band) { body(band_start(band), band_start(band + 1)); });
}

void parallel_chunks(int count, int chunk, const std::function<void(int begin, int end)>& body)
{
    if (count <= 0)
        return;
    chunk = std::max(1, chunk);
    const int chunks = static_cast<int>((static_cast<long long>(count) + chunk - 1) / chunk);
    const int workers = std::min(worker_count(), chunks);

    // Each worker keeps the first chunk that failed on it; chunks are taken in increasing
    // order, so the lowest of those is the first failing chunk of all.
    struct Failure {
        int chunk = INT_MAX;
        std::exception_ptr error;
    };
    std::vector<Failure> failures(static_cast<std::size_t>(workers));
    std::atomic<int> next { 0 };
    run_workers(workers, [&](int worker) {
        for (int taken = next++; taken < chunks; taken = next++) {
            const int begin = static_cast<int>(static_cast<long long>(taken) * chunk);
            try {
                body(begin, static_cast<int>(std::min<long long>(count, static_cast<long long>(begin) + chunk)));
            } catch (...) {
                Failure& failure = failures[static_cast<std::size_t>(worker)];
                if (!failure.error)
                    failure = { taken, std::current_exception() };
            }
        }
    });
    const auto first = std::min_element(
        failures.begin(), failures.end(), [](const Failure& a, const Failure& b) { return a.chunk < b.chunk; });
    if (first->error)
        std::rethrow_exception(first->error);
}

} // namespace quillora
