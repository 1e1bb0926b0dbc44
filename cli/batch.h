#pragma once

#include "cli/options.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace quillora {

struct BatchEnvironment {
    std::FILE* in = stdin; // a picture or a --files-from list
    std::FILE* out = stdout; // a picture, the plan of --dry-run or a report
    bool out_terminal = false; // standard output is a terminal: no picture goes there
    std::FILE* err = stderr;
    bool terminal = false; // standard error is a terminal: show progress
    std::string installed_assets; // fonts of an installed copy, tried after ./assets
    const std::atomic<bool>* stop = nullptr; // set on an interrupt: start no further picture
    const std::atomic<int>* stop_signal = nullptr; // which signal set stop
    // What --save-preset writes, once the run is planned and the path is known to be none of its files.
    std::string preset_text {};
    std::size_t preset_options = 0; // how many options it holds, as said once it is written
};

// Runs a whole batch and returns the exit status: 0 all written, 1 some failed, 2 nothing done
// (font, output folder or output names unusable), 129 stopped by SIGHUP (the terminal closed),
// 130 interrupted otherwise.
[[nodiscard]] int run_batch(const BatchOptions& options, const BatchEnvironment& environment);

} // namespace quillora
