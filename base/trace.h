#pragma once

#include <functional>
#include <string_view>

namespace quillora {

// Writes one diagnostic line to standard output and flushes it at once.
void trace(std::string_view line);

// Tests read the lines instead: while a sink is set, lines go to it rather than to standard
// output. An empty function restores standard output.
void set_trace_sink(std::function<void(std::string_view line)> sink);

} // namespace quillora
