#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillora {

// Writes one diagnostic line to standard output and flushes it at once.
void trace(std::string_view line);

// Tests read the lines instead: while a sink is set, lines go to it rather than to standard
// output. An empty function restores standard output.
void set_trace_sink(std::function<void(std::string_view line)> sink);

// A real in the shortest decimal that reads back as the same double, always with a point
// (600.0, 65.39999999999999), in exponent form below 1e-4 and from 1e16 up (1e-05, 1e+16).
[[nodiscard]] std::string format_real(double value);

// "(a, b)".
[[nodiscard]] std::string format_pair(long long a, long long b);
[[nodiscard]] std::string format_pair(double a, double b);

} // namespace quillora
