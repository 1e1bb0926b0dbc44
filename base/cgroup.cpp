/*
 * Works out how many CPUs the process may use and parses the Linux control-group files that state
 * such limits. usable_cpus starts from the affinity mask, finds the process's group with
 * cgroup_path, then has the quota files read and parsed along that path. The parsers work on text
 * alone and return nullopt for anything that is not a usable limit, so a missing or odd file
 * counts as no limit, not as an error.
 */
#include "base/cgroup.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace quillora {

namespace {

    // Needed because kernel files end in a newline, which whole_number would reject.
    std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        return text;
    }

    std::optional<std::int64_t> whole_number(std::string_view text)
    {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be the number: "max", "12 34", an empty text and values beyond 64
        // bits all give nullopt.
        if (error != std::errc {} || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

} // namespace

// Lines read "id:controllers:path". A v1 line naming the controller wins at once, while the v2
// line, with id 0 and no controllers, is held as the fallback: "0::/a" followed by
// "4:cpu,cpuacct:/b" gives "/b" for "cpu".
std::optional<std::string> cgroup_path(std::string_view proc_self_cgroup, std::string_view controller)
{
    std::optional<std::string> unified;
    while (!proc_self_cgroup.empty()) {
        const std::size_t end = proc_self_cgroup.find('\n');
        const std::string_view line = proc_self_cgroup.substr(0, end);
        // Without a final newline the rest is dropped whole, which ends the loop.
        proc_self_cgroup.remove_prefix(end == std::string_view::npos ? proc_self_cgroup.size() : end + 1);
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (controllers.empty() && line.substr(0, first) == "0") {
            unified = path;
            continue;
        }
        // "cpu,cpuacct" names both.
        std::string_view list = controllers;
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            // Whole names are compared, so "cpu" does not match "cpuset".
            if (list.substr(0, comma) == controller)
                return path;
            list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        }
    }
    return unified;
}

std::optional<std::int64_t> parse_memory_limit(std::string_view contents)
{
    const std::optional<std::int64_t> value = whole_number(trimmed(contents));
    // v1 states "no limit" as the largest page-aligned number.
    if (!value || *value <= 0 || *value >= (std::int64_t(1) << 60))
        return std::nullopt;
    return value;
}

// Expects quota and period with a space between: "150000 100000" gives 1.5 CPUs.
std::optional<double> parse_cpu_quota(std::string_view contents)
{
    contents = trimmed(contents);
    const std::size_t space = contents.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::int64_t> quota = whole_number(contents.substr(0, space));
    const std::optional<std::int64_t> period = whole_number(trimmed(contents.substr(space + 1)));
    // "max" and v1's -1 mean no quota.
    if (!quota || !period || *quota <= 0 || *period <= 0)
        return std::nullopt;
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::optional<std::string> read_small_file(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int usable_cpus()
{
    // Computed at the first call and kept, so later changes to the affinity or the quota go
    // unnoticed.
    static const int cpus = [] {
        int count = 1;
        cpu_set_t set;
        CPU_ZERO(&set);
        // If the mask cannot be read, count stays at 1.
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            count = std::max(1, CPU_COUNT(&set));
        const std::optional<std::string> groups = read_small_file("/proc/self/cgroup");
        const std::optional<std::string> path = groups ? cgroup_path(*groups, "cpu") : std::nullopt;
        if (!path)
            return count;
        const auto read = [](const std::string& file) -> std::optional<std::string> {
            if (auto unified = read_small_file("/sys/fs/cgroup" + file))
                return unified;
            // v1 states the quota and the period in two files under the cpu controller's mount.
            const std::string folder = "/sys/fs/cgroup/cpu" + file.substr(0, file.size() - 7); // less "cpu.max"
            // For "/a/cpu.max" the folder is "/sys/fs/cgroup/cpu/a/"; the cut relies on the name
            // ending in those 7 characters.
            const auto quota = read_small_file(folder + "cpu.cfs_quota_us");
            const auto period = read_small_file(folder + "cpu.cfs_period_us");
            if (!quota || !period)
                return std::nullopt;
            // Joined in v2's form so that parse_cpu_quota serves both. The quota's newline must
            // go, or it would end up inside the first number.
            return std::string(trimmed(*quota)) + " " + *period;
        };
        // The quota is rounded up to at least 1 and can only lower the count: with 8 CPUs, 1.5
        // gives 2, 0.5 gives 1 and 12 leaves 8.
        if (const std::optional<double> quota = least_along_path(*path, "cpu.max", read, parse_cpu_quota))
            count = std::min(count, std::max(1, static_cast<int>(std::ceil(*quota))));
        return count;
    }();
    return cpus;
}

} // namespace quillora
