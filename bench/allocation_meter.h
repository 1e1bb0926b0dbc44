#pragma once

#include <cstdint>

// What the process asks of the heap, seen by the malloc family that bench/allocation_meter.cpp
// puts in front of glibc's, so memory that is allocated but never touched (and so never
// resident) still counts: the largest single request and the peak of live bytes.
namespace quillora::bench {

struct AllocationFigures {
    std::int64_t largest = 0; // bytes of the largest single request
    std::int64_t peak_live = 0; // most bytes live at once, above the live bytes at the restart
};

// Starts a new measurement from the bytes live now.
void restart_allocation_meter();

[[nodiscard]] AllocationFigures allocation_figures();

} // namespace quillora::bench
