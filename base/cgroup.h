#pragma once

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

// A small file's text (those under /proc and /sys state no size); nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_small_file(const std::string& path);

// How many CPUs this process can use: those of its affinity mask, within its groups' CPU quota.
[[nodiscard]] int usable_cpus();

} // namespace quillora
