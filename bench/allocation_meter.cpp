/*
 * Stands in for the malloc family, forwarding to glibc's __libc_ functions and keeping shared
 * counters. Live and peak bytes use the block's usable size, so what an allocation adds is what
 * its release takes off; the largest figure uses the size asked for. A restart moves the base line
 * and leaves the live count running.
 */
#include "allocation_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Constant-initialised, so allocations made before static constructors run are counted too.
std::atomic<std::int64_t> live { 0 };
std::atomic<std::int64_t> base { 0 };
std::atomic<std::int64_t> peak { 0 };
std::atomic<std::int64_t> largest { 0 };

void raise_to(std::atomic<std::int64_t>& figure, std::int64_t value)
{
    std::int64_t seen = figure.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored a higher
    // value.
    while (value > seen && !figure.compare_exchange_weak(seen, value, std::memory_order_relaxed)) { }
}

void* counted(void* block, std::size_t requested)
{
    if (block != nullptr) {
        const std::int64_t now
            = live.fetch_add(std::int64_t(malloc_usable_size(block))) + std::int64_t(malloc_usable_size(block));
        raise_to(peak, now);
    }
    raise_to(largest, std::int64_t(requested));
    return block;
}

void uncount(void* block)
{
    if (block != nullptr)
        live.fetch_sub(std::int64_t(malloc_usable_size(block)));
}

} // namespace

extern "C" {

void* malloc(std::size_t size) { return counted(__libc_malloc(size), size); }

void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size), count * size); }

void* realloc(void* block, std::size_t size)
{
    // Must come first: after a successful realloc the old block can no longer be asked for its
    // size.
    uncount(block);
    void* moved = __libc_realloc(block, size);
    // With size 0 a null result means glibc freed the block, so it stays uncounted.
    if (moved == nullptr && block != nullptr && size != 0) { // failed: the old block stays
        live.fetch_add(std::int64_t(malloc_usable_size(block)));
        return nullptr;
    }
    return counted(moved, size);
}

void* memalign(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size), size); }

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    void* block = memalign(alignment, size);
    if (block == nullptr)
        return 12; // ENOMEM
    *out = block;
    return 0;
}

void free(void* block)
{
    uncount(block);
    __libc_free(block);
}
}

namespace quillora::bench {

void restart_allocation_meter()
{
    const std::int64_t now = live.load();
    // Peak starts level with base, so peak_live reads 0 until live rises above it.
    base = now;
    peak = now;
    largest = 0;
}

AllocationFigures allocation_figures() { return { largest.load(), peak.load() - base.load() }; }

} // namespace quillora::bench
