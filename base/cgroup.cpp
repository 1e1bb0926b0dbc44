/*
 * Works out how much memory and how many CPUs the process may use, from the kernel's control-group
 * files. The text of /proc/self/cgroup yields the group's path; least_along_path then climbs from
 * that group to the root, and the tightest limit met on the way wins. The parsers work on text
 * alone, and read_small_file does the reading for both queries. A limit that is absent, unlimited
 * or malformed becomes nullopt, which the climb passes over. Memory figures are read afresh on
 * each call, while the CPU count is computed once.
 */
#include "base/cgroup.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <array>
#include <fstream>
#include <span>
#include <sstream>

namespace quillora {

namespace {

    std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        return text;
    }

    // The entire text must be one number: "max", "12 kB", an empty text and a value beyond 64 bits
    // all give nothing. Callers trim first, since even a trailing newline would fail the end
    // check.
    std::optional<std::int64_t> whole_number(std::string_view text)
    {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc {} || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

} // namespace

std::optional<std::string> cgroup_path(std::string_view proc_self_cgroup, std::string_view controller)
{
    std::optional<std::string> unified;
    while (!proc_self_cgroup.empty()) {
        const std::size_t end = proc_self_cgroup.find('\n');
        const std::string_view line = proc_self_cgroup.substr(0, end);
        // Only the view moves on, so `line` stays valid. A last line without a newline empties the
        // text and so ends the loop.
        proc_self_cgroup.remove_prefix(end == std::string_view::npos ? proc_self_cgroup.size() : end + 1);
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        // Only the first two colons separate fields; a path that itself contains a colon is kept
        // whole.
        const std::string path(line.substr(second + 1));
        // The v2 line is remembered rather than returned, because a later line may still name the
        // controller and takes precedence.
        if (controllers.empty() && line.substr(0, first) == "0") {
            unified = path;
            continue;
        }
        // "cpu,cpuacct" names both.
        std::string_view list = controllers;
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            // Names are compared whole, so "cpu" matches neither "cpuset" nor "cpuacct".
            if (list.substr(0, comma) == controller)
                return path;
            list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        }
    }
    return unified;
}

std::optional<std::int64_t> parse_memory_limit(std::string_view contents)
{
    // "max" already fails here as a number; v1's 9223372036854771712 parses, but lies above the
    // 2^60 cut-off below.
    const std::optional<std::int64_t> value = whole_number(trimmed(contents));
    // v1 states "no limit" as the largest page-aligned number.
    if (!value || *value <= 0 || *value >= (std::int64_t(1) << 60))
        return std::nullopt;
    return value;
}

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
    // "150000 100000" gives 1.5 and "50000 100000" gives 0.5; rounding is left to the caller.
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::optional<std::int64_t> parse_memory_stat(std::string_view contents, std::string_view key)
{
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        const std::string_view line = contents.substr(0, end);
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        // The space after the key rules out longer names that merely begin with it, and the size
        // test keeps the index in range.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')
            return whole_number(trimmed(line.substr(key.size() + 1)));
    }
    return std::nullopt;
}

namespace {

    // One group's limit and use under `folder`, in the files of either version.
    std::optional<CgroupMemory> group_memory(const std::string& folder, bool unified)
    {
        const auto number = [&](const char* file) -> std::optional<std::int64_t> {
            const auto text = read_small_file(folder + file);
            return text ? whole_number(trimmed(*text)) : std::nullopt;
        };
        std::optional<std::int64_t> limit;
        static constexpr std::array<const char*, 2> kUnified { "memory.max", "memory.high" };
        static constexpr std::array<const char*, 1> kOwn { "memory.limit_in_bytes" };
        const std::span<const char* const> limits = unified ? std::span<const char* const>(kUnified) : kOwn;
        // On v2 the lower of the two files counts: a memory.max of 1000 with a memory.high of 800
        // gives 800.
        for (const char* file : limits)
            if (const auto text = read_small_file(folder + file))
                if (const auto value = parse_memory_limit(*text); value && (!limit || *value < *limit))
                    limit = value;
        if (!limit)
            return std::nullopt;
        std::int64_t used = number(unified ? "memory.current" : "memory.usage_in_bytes").value_or(0);
        if (const auto stat = read_small_file(folder + "memory.stat")) {
            // The total_ figure, which takes in child groups, is tried first on v1; the group's
            // own figure is the fallback.
            auto dropped = parse_memory_stat(*stat, unified ? "inactive_file" : "total_inactive_file");
            if (!dropped && !unified)
                dropped = parse_memory_stat(*stat, "inactive_file");
            // The clamp keeps the result from going below zero: 100 used with 30 droppable leaves
            // 70, with 150 droppable leaves 0.
            used -= std::clamp<std::int64_t>(dropped.value_or(0), 0, used);
        }
        return CgroupMemory { *limit, std::max<std::int64_t>(0, used) };
    }

} // namespace

std::optional<CgroupMemory> cgroup_memory(std::string_view proc_self_cgroup, const std::string& mount)
{
    const std::optional<std::string> path = cgroup_path(proc_self_cgroup, "memory");
    if (!path)
        return std::nullopt;
    // v2 has one tree with cgroup.controllers at its root; v1 a tree per controller.
    const bool unified = read_small_file(mount + "/cgroup.controllers").has_value();
    const std::string root = unified ? mount : mount + "/memory";
    // A group's memory needs several files, so the read step only builds the folder name and the
    // parse step does the reading. With an empty file name the climb passes "/a/b/", whose final
    // slash lets file names be appended directly.
    const auto folder = [&root](const std::string& group) { return std::optional<std::string>(root + group); };
    const auto memory = [unified](std::string_view folder) { return group_memory(std::string(folder), unified); };
    return least_along_path(*path, "", folder, memory);
}

std::optional<CgroupMemory> own_cgroup_memory()
{
    const std::optional<std::string> groups = read_small_file("/proc/self/cgroup");
    return groups ? cgroup_memory(*groups) : std::nullopt;
}

std::optional<std::string> read_small_file(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    // Reads to the end of the stream instead of asking for a size. An empty file gives an empty
    // string, not nullopt.
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int usable_cpus()
{
    // Computed on the first call and kept, so later changes to the affinity mask or quota are not
    // noticed.
    static const int cpus = [] {
        int count = 1;
        cpu_set_t set;
        CPU_ZERO(&set);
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
            const auto quota = read_small_file(folder + "cpu.cfs_quota_us");
            const auto period = read_small_file(folder + "cpu.cfs_period_us");
            if (!quota || !period)
                return std::nullopt;
            // The quota's newline must go before joining; parse_cpu_quota trims the one after the
            // period.
            return std::string(trimmed(*quota)) + " " + *period;
        };
        // A fractional quota rounds up, and it can only lower the count: 1.5 on 8 CPUs gives 2,
        // 0.5 gives 1.
        if (const std::optional<double> quota = least_along_path(*path, "cpu.max", read, parse_cpu_quota))
            count = std::min(count, std::max(1, static_cast<int>(std::ceil(*quota))));
        return count;
    }();
    return cpus;
}

} // namespace quillora
