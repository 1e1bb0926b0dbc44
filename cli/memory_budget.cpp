/*
 * Shares out memory between jobs and measures how much there is. The budget only keeps count:
 * acquire waits until a claim fits, release gives it back and wakes the waiters, and Share ties
 * the pair to a scope. available_memory combines the kernel's figure with the room
 * memory_limit_room finds, and past_memory_limit words a refusal from such a room.
 */
#include "cli/memory_budget.h"

#include "base/cgroup.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace quillora {

namespace {

    std::int64_t mem_available()
    {
        std::ifstream meminfo("/proc/meminfo");
        std::string key;
        std::int64_t kib = 0;
        std::string unit;
        // Reads name, number and unit in turn; lines without a unit come only after MemAvailable.
        while (meminfo >> key >> kib >> unit)
            if (key == "MemAvailable:")
                return kib * 1024;
        return 0;
    }

} // namespace

// Zero or less means no limit.
MemoryBudget::MemoryBudget(std::int64_t bytes)
    : total_(bytes > 0 ? bytes : std::numeric_limits<std::int64_t>::max())
{
}

void MemoryBudget::acquire(std::int64_t bytes)
{
    std::unique_lock lock(mutex_);
    // With a total of 100 and 70 in use, a claim of 30 goes ahead and one of 40 waits; one of 150
    // waits until nothing is in use.
    freed_.wait(lock, [&] { return in_use_ == 0 || in_use_ + bytes <= total_; });
    in_use_ += bytes;
}

void MemoryBudget::release(std::int64_t bytes)
{
    {
        const std::lock_guard lock(mutex_);
        in_use_ -= bytes;
    }
    // All are woken because claims differ in size: a single one woken might not fit where another
    // would.
    freed_.notify_all();
}

MemoryBudget::Share::Share(MemoryBudget& budget, std::int64_t bytes)
    : budget_(budget)
    , bytes_(bytes)
{
    budget_.acquire(bytes_);
}

MemoryBudget::Share::~Share() { budget_.release(bytes_); }

std::optional<std::int64_t> memory_limit_room()
{
    std::optional<std::int64_t> room;
    // Keeps the least room seen; use already past a limit counts as 0, not as a negative.
    const auto least
        = [&room](std::int64_t left) { room = std::min(room.value_or(left), std::max<std::int64_t>(0, left)); };
    // The process's own control group (containers, systemd units), v2 or v1, and the groups
    // above it: the one with the least left, its droppable page cache not counted as used.
    if (const std::optional<CgroupMemory> group = own_cgroup_memory())
        least(group->left());
    // An address-space limit (ulimit -v) less what the process has mapped already.
    rlimit as {};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        std::ifstream statm("/proc/self/statm");
        std::int64_t pages = 0;
        statm >> pages;
        // The first number in statm is the mapped size in pages.
        least(static_cast<std::int64_t>(as.rlim_cur) - pages * ::sysconf(_SC_PAGESIZE));
    }
    return room;
}

std::int64_t available_memory()
{
    const std::int64_t available = mem_available();
    const std::optional<std::int64_t> room = memory_limit_room();
    if (!room)
        return available;
    // 0 from mem_available means unknown, so it must not win the minimum.
    return available > 0 ? std::min(available, *room) : *room;
}

std::optional<std::string> past_memory_limit(std::int64_t needed, std::optional<std::int64_t> room)
{
    if (!room || needed <= *room)
        return std::nullopt;
    // Rounds up: 1048577 bytes show as 2.
    const auto mb = [](std::int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); };
    return "there is not enough memory for this picture: it needs about " + mb(needed)
        + " MB at its peak and the memory limit leaves " + mb(*room)
        + " MB (run it where more memory is allowed, or smaller with --resize)";
}

} // namespace quillora
