#pragma once

#include <string>

namespace quillora {

// A real in the shortest decimal that reads back as the same double, always with a point
// (600.0, 65.39999999999999), in exponent form below 1e-4 and from 1e16 up (1e-05, 1e+16).
[[nodiscard]] std::string format_real(double value);

// "(a, b)".
[[nodiscard]] std::string format_pair(long long a, long long b);
[[nodiscard]] std::string format_pair(double a, double b);

} // namespace quillora
