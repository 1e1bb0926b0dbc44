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

// Runs body(begin, end) over [0, count) in chunks of `chunk` items (the last one shorter) that
// the workers take one at a time as they come free, so a worker the system holds back does
// not hold up the others. Every chunk runs once, even after another has thrown; then the
// exception of the first failing chunk reaches the caller.
void parallel_chunks(int count, int chunk, const std::function<void(int begin, int end)>& body);

} // namespace quillora
