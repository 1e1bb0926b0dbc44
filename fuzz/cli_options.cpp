// Arguments → the batch tool's option parser. The input is split into arguments at NUL bytes.
//
// Oracles: a run has a text or a logo (a logo may stand alone); help and version end with
// status 0 and say something; an error has a one-line-ending diagnostic and a failing status.

#include "fuzz/oracle.h"
#include "cli/options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using quillora::fuzzing::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    if (size > 0)
        arguments.push_back(current);

    const quillora::ParsedCommand parsed = quillora::parse_options(arguments);
    switch (parsed.action) {
    case quillora::CommandAction::Run:
        // Something to stamp, or the invisible mark alone, or reading marks back.
        if (parsed.options.mark.text.empty() && parsed.options.mark.logo.empty()
            && parsed.options.mark.invisible.empty() && !parsed.options.run.detect)
            fail("a run with neither a text, a logo nor an invisible mark, and no --detect");
        if (parsed.options.run.jobs < 0 || parsed.options.run.jobs > quillora::kMaxJobs)
            fail("jobs out of range");
        break;
    case quillora::CommandAction::Help:
    case quillora::CommandAction::Version:
        if (parsed.message.empty() || parsed.exit_status != 0)
            fail("help or version without text or with a failing status");
        break;
    case quillora::CommandAction::Error:
        if (parsed.message.empty() || parsed.message.back() == '\n' || parsed.exit_status == 0)
            fail("an error without a diagnostic, or with status 0");
        break;
    }
    return 0;
}
