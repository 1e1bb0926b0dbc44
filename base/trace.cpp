/*
 * Passes each line to the sink when one is set, else to standard output, where a newline is added.
 */
#include "base/trace.h"

#include <cstdio>

namespace quillora {

namespace {
    std::function<void(std::string_view)>& trace_sink()
    {
        // Built on first use, so tracing during static initialisation works.
        static std::function<void(std::string_view)> sink;
        return sink;
    }
} // namespace

void set_trace_sink(std::function<void(std::string_view line)> sink) { trace_sink() = std::move(sink); }

void trace(std::string_view line)
{
    if (const auto& sink = trace_sink()) {
        sink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace quillora
