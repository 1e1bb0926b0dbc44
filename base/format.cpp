/*
 * Writes doubles and pairs as text. format_real lets to_chars choose the digits, takes its
 * scientific form apart into sign, digits and exponent, and puts these back together in plain or
 * exponent form; both format_pair overloads convert their numbers first and share one joiner.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillora {

std::string format_real(double value)
{
    // Non-finite values have no exponent to split at: "inf" would come out of the steps below as
    // "i.nf".
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits come from to_chars in scientific form: "d.ddde±XX".
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string sign;
    if (text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    const auto e_at = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e_at))
        if (c != '.')
            digits += c;
    const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());

    if (exponent < -4 || exponent >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp_text[16];
        // At least two exponent digits are written: 1e-05, but 1e+100.
        std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + exp_text;
    }
    // 600 arrives as 6e+02: digits "6", point 3, so two zeros and ".0" are added. 65.4 has digits
    // "654" and point 2, so it is cut inside; 0.0001 has point -3, giving three zeros after "0.".
    const int point = exponent + 1; // digits before the decimal point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
}

namespace {
    // Appending piece by piece also keeps GCC 12's -Wrestrict false positive on "(" + string away.
    std::string pair_of(const std::string& a, const std::string& b)
    {
        std::string text;
        // The 4 is for the brackets, comma and space.
        text.reserve(a.size() + b.size() + 4);
        text.append("(").append(a).append(", ").append(b).append(")");
        return text;
    }
} // namespace

std::string format_pair(long long a, long long b) { return pair_of(std::to_string(a), std::to_string(b)); }

std::string format_pair(double a, double b) { return pair_of(format_real(a), format_real(b)); }

} // namespace quillora
