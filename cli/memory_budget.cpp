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
        while (meminfo >> key >> kib >> unit)
            if (key == "MemAvailable:")
                return kib * 1024;
        return 0;
    }

} // namespace

MemoryBudget::MemoryBudget(std::int64_t bytes)
    : total_(bytes > 0 ? bytes : std::numeric_limits<std::int64_t>::max())
{
}

void MemoryBudget::acquire(std::int64_t bytes)
{
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return in_use_ == 0 || in_use_ + bytes <= total_; });
    in_use_ += bytes;
}

void MemoryBudget::release(std::int64_t bytes)
{
    {
        const std::lock_guard lock(mutex_);
        in_use_ -= bytes;
    }
    freed_.notify_all();
}

MemoryBudget::Share::Share(MemoryBudget& budget, std::int64_t bytes)
    : budget_(budget)
    , bytes_(bytes)
{
    budget_.acquire(bytes_);
}

MemoryBudget::Share::~Share() { budget_.release(bytes_); }

std::int64_t available_memory()
{
    std::int64_t available = mem_available();
    const auto least = [&available](std::int64_t left) {
        left = std::max<std::int64_t>(0, left);
        available = available > 0 ? std::min(available, left) : left;
    };
    // The process's own control group (containers, systemd units), v2 or v1, and the groups above it.
    const std::optional<std::string> groups = read_small_file("/proc/self/cgroup");
    if (const std::optional<std::string> path = groups ? cgroup_path(*groups, "memory") : std::nullopt) {
        const auto read = [](const std::string& file) -> std::optional<std::string> {
            if (auto unified = read_small_file("/sys/fs/cgroup" + file))
                return unified;
            return read_small_file(
                "/sys/fs/cgroup/memory" + file.substr(0, file.size() - 10) + "memory.limit_in_bytes");
        };
        if (const auto limit = least_along_path(*path, "memory.max", read, parse_memory_limit)) {
            const std::string own = *path + (path->ends_with('/') ? "" : "/");
            auto used = read_small_file("/sys/fs/cgroup" + own + "memory.current");
            if (!used)
                used = read_small_file("/sys/fs/cgroup/memory" + own + "memory.usage_in_bytes");
            least(*limit - (used ? parse_memory_limit(*used).value_or(0) : 0));
        }
    }
    // An address-space limit (ulimit -v) less what the process has mapped already.
    rlimit as {};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        std::ifstream statm("/proc/self/statm");
        std::int64_t pages = 0;
        statm >> pages;
        least(static_cast<std::int64_t>(as.rlim_cur) - pages * ::sysconf(_SC_PAGESIZE));
    }
    return available;
}

} // namespace quillora
