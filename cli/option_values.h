#pragma once

// The pieces option values are made of, read as the parser and presets take them, and the
// words an error says about them.

#include "base/result.h"
#include "base/settings.h"
#include "cli/option_table.h"
#include "watermark/mark_style.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora {

inline constexpr std::string_view kColorForm = "#rgb, #rrggbb, #rrggbbaa, rgb(R G B) or a CSS colour name";

// 'value', as an error quotes it.
[[nodiscard]] std::string in_quotes(std::string_view value);

// A whole decimal number, nothing before or after it.
[[nodiscard]] std::optional<int> whole_number(std::string_view text);

// A whole number from low to high.
[[nodiscard]] std::optional<int> whole_in(std::string_view text, int low, int high);

// A decimal number (digits, at most one point), nothing before or after it.
[[nodiscard]] std::optional<double> decimal_number(std::string_view text);

// "N%" with N a decimal number in (low, high]; low itself when low_included.
[[nodiscard]] std::optional<double> percent(std::string_view text, double low, double high, bool low_included);

// A length in pixels, or a percent of something the engine measures later.
struct Length {
    int pixels = 0;
    std::optional<double> share {}; // given: the length is this percent, and pixels unused
};

// Whole pixels in range, or "N%" in share (a leading minus for a share below 0).
[[nodiscard]] std::optional<Length> pixels_or_share(std::string_view text, SettingRange pixels, SettingRange share);

// The text split at commas.
[[nodiscard]] std::vector<std::string_view> comma_parts(std::string_view text);

// Sets field to a whole number in range, or says what it must be.
[[nodiscard]] Status whole_into(int& field, std::string_view value, SettingRange range);

// Sets field to the choice's value; the error lists the words ("must be tiled or single").
template <typename T, std::size_t N>
[[nodiscard]] Status choose(T& field, std::string_view value,
    const std::array<std::pair<std::string_view, T>, N>& words, std::string_view listed)
{
    for (const auto& [word, chosen] : words)
        if (value == word) {
            field = chosen;
            return success();
        }
    return Error { "must be " + std::string(listed) + ", not " + in_quotes(value) };
}

// Sets field to "N%" of the picture's shorter side, above 0 and up to 100.
[[nodiscard]] Status share_of_side(double& field, std::string_view value);

// A range as the table holds it.
[[nodiscard]] constexpr OptionRange option_range(SettingRange range)
{
    return { double(range.low), double(range.high) };
}

// A number's decimal text, made at compile time for the table's defaults.
template <long long N> struct NumberChars {
    static constexpr auto make()
    {
        std::array<char, 24> out {};
        char digits[24] {};
        int count = 0;
        for (unsigned long long n = N < 0 ? 0ULL - N : N; count == 0 || n > 0; n /= 10)
            digits[count++] = char('0' + n % 10);
        std::size_t at = 0;
        if (N < 0)
            out[at++] = '-';
        while (count > 0)
            out[at++] = digits[--count];
        return std::pair { out, at };
    }
    static constexpr auto value = make();
};
template <long long N>
inline constexpr std::string_view kNumberText { NumberChars<N>::value.first.data(), NumberChars<N>::value.second };

} // namespace quillora
