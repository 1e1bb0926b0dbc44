#pragma once

#include "base/result.h"

#include <atomic>
#include <functional>

namespace quillora {

using PictureWork = std::function<Status(int index)>;

// Processes the items [0, count) on `jobs` worker threads, each item once and each worker one
// item at a time, so no more than `jobs` items are in flight. Every worker first calls
// make_worker on its own thread for the state it keeps (a font, say) and then uses the returned
// function for all its items. finished(index, status) is called for every item, one call at a
// time. Once `stop` turns true no further item is started. Returns the number of items started.
int run_in_parallel(int count, int jobs, const std::function<PictureWork()>& make_worker,
    const std::function<void(int index, const Status& status)>& finished, const std::atomic<bool>* stop = nullptr);

} // namespace quillora
