#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

// Readers of the kernel's control-group files, as pure functions of their text so that each
// form can be tested without a container.

// The process's group for `controller` ("memory", "cpu") from /proc/self/cgroup: the v1 line
// that names the controller, else the v2 line ("0::/path"); nothing when neither is there.
[[nodiscard]] std::optional<std::string> cgroup_path(std::string_view proc_self_cgroup, std::string_view controller);

// memory.max (v2) or memory.limit_in_bytes (v1): the limit in bytes, nothing for "max" or
// v1's "no limit" (a number near 2^63).
[[nodiscard]] std::optional<std::int64_t> parse_memory_limit(std::string_view contents);

// cpu.max (v2, "QUOTA PERIOD" or "max PERIOD") or v1's cfs_quota_us and cfs_period_us joined
// by a space: how many CPUs' worth of time the group may use, nothing when unlimited.
[[nodiscard]] std::optional<double> parse_cpu_quota(std::string_view contents);

// The least of the limits set on the group at `path` and the groups above it: `read` is given
// each group's path joined with `file` and returns its text or nothing.
template <typename Read, typename Parse>
[[nodiscard]] auto least_along_path(const std::string& path, const std::string& file, Read read, Parse parse)
    -> decltype(parse(std::string_view {}))
{
    decltype(parse(std::string_view {})) least;
    std::string at = path;
    for (;;) {
        if (const std::optional<std::string> text = read(at + (at.ends_with('/') ? "" : "/") + file))
            if (const auto value = parse(*text); value && (!least || *value < *least))
                least = value;
        if (at.empty() || at == "/")
            return least;
        const std::size_t slash = at.find_last_of('/');
        at = slash == std::string::npos || slash == 0 ? "/" : at.substr(0, slash);
    }
}

// What a memory control group allows and holds: the kernel kills the process when `used`
// reaches `limit`. `used` leaves out file pages the kernel can drop instead (inactive_file).
struct CgroupMemory {
    std::int64_t limit = 0;
    std::int64_t used = 0;

    [[nodiscard]] std::int64_t left() const { return std::max<std::int64_t>(0, limit - used); }
    // The tighter group is the one with less left.
    friend bool operator<(const CgroupMemory& a, const CgroupMemory& b) { return a.left() < b.left(); }
};

// The value of `key` in a memory.stat text ("inactive_file 4096" lines); nothing when absent.
[[nodiscard]] std::optional<std::int64_t> parse_memory_stat(std::string_view contents, std::string_view key);

// The memory limit of the process's group and of the groups above it, each with what it holds,
// under the control-group mount `mount` (v2: memory.max, memory.high, memory.current; v1, in
// its "memory" folder: memory.limit_in_bytes, memory.usage_in_bytes; memory.stat in both): the
// group with the least left. Nothing when no group along the path has a limit.
[[nodiscard]] std::optional<CgroupMemory> cgroup_memory(
    std::string_view proc_self_cgroup, const std::string& mount = "/sys/fs/cgroup");

// The same for this process, from /proc/self/cgroup.
[[nodiscard]] std::optional<CgroupMemory> own_cgroup_memory();

// A small file's text (those under /proc and /sys state no size); nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_small_file(const std::string& path);

// How many CPUs this process can use: those of its affinity mask, within its groups' CPU quota.
[[nodiscard]] int usable_cpus();

} // namespace quillora
