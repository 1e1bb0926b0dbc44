#include "cli/runner.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace quillora {

namespace {

    // A failure of one item (memory running out, say) must not end the whole run.
    Status run_one(const PictureWork& work, int index)
    {
        try {
            return work(index);
        } catch (const std::bad_alloc&) {
            return Error { "not enough memory" };
        } catch (const std::exception& error) {
            return Error { error.what() };
        }
    }

} // namespace

int run_in_parallel(int count, int jobs, const std::function<PictureWork()>& make_worker,
    const std::function<void(int index, const Status& status)>& finished, const std::atomic<bool>* stop)
{
    if (count <= 0)
        return 0;
    std::atomic<int> next { 0 };
    std::mutex report;

    const auto worker = [&] {
        const PictureWork work = make_worker();
        for (;;) {
            if (stop && stop->load())
                return;
            const int index = next.fetch_add(1);
            if (index >= count)
                return;
            const Status status = run_one(work, index);
            const std::lock_guard lock(report);
            finished(index, status);
        }
    };

    const int workers = std::clamp(jobs, 1, count);
    {
        std::vector<std::jthread> threads;
        threads.reserve(static_cast<std::size_t>(workers - 1));
        // Short of memory for a thread's stack, the run goes on with the workers it has.
        try {
            for (int i = 1; i < workers; ++i)
                threads.emplace_back(worker);
        } catch (const std::system_error&) {
        }
        worker();
    }
    return std::min(next.load(), count);
}

} // namespace quillora
