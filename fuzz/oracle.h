#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillora::fuzzing {

// A property that must hold for every input did not: say which, then crash so the fuzzer keeps it.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {})
{
    if (detail.empty())
        std::fprintf(stderr, "oracle failed: %s\n", what);
    else
        std::fprintf(stderr, "oracle failed: %s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace quillora::fuzzing
