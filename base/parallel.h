#pragma once

#include <functional>

namespace quillora {

// How many workers the pixel loops use: all the cores the process may use unless set (tests pin 1, 2 or all;
// the batch tool divides the cores between its jobs). Applies to the calling thread.
[[nodiscard]] int worker_count();
void set_worker_count(int workers); // 0 restores "all cores"

// Runs body(begin, end) over [0, count) split into contiguous bands, one per worker,
// and returns when all are done. Callers keep each band's result independent of the
// band boundaries, so the output is identical whatever the worker count.
void parallel_for(int count, const std::function<void(int begin, int end)>& body);

} // namespace quillora
