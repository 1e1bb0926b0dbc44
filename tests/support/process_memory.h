#pragma once

#include <fstream>
#include <string>

namespace quillora::testing {

// A "Vm…" figure of this process from /proc/self/status, in bytes; -1 where it is not there.
inline long long status_bytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size())) * 1024;
    return -1;
}

inline long long resident_bytes() { return status_bytes("VmRSS"); }

// The peak resident size since the process started or the last reset_peak_resident().
inline long long peak_resident_bytes() { return status_bytes("VmHWM"); }

// Starts a new peak at the current resident size; false where the kernel does not offer it.
inline bool reset_peak_resident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

} // namespace quillora::testing
