/*
 * Turns the text of option values into numbers, lengths and parts, strictly: the whole text must
 * fit or there is no value. The plain readers return an empty optional, and the Status functions
 * at the end add the words of the error, which the parser puts after the option's name.
 */
#include "cli/option_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillora {

// Built by appending: GCC 12 warns falsely (-Wrestrict) about "literal" + std::string&&.
std::string in_quotes(std::string_view value)
{
    std::string text(1, '\'');
    text.append(value).push_back('\'');
    return text;
}

std::optional<int> whole_number(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The stop test refuses 12px, which from_chars would read as 12; a number too large for int
    // comes back as an error.
    if (text.empty() || error != std::errc {} || stop != end)
        return std::nullopt;
    return value;
}

std::optional<int> whole_in(std::string_view text, int low, int high)
{
    const auto number = whole_number(text);
    if (!number || *number < low || *number > high)
        return std::nullopt;
    return number;
}

std::optional<double> decimal_number(std::string_view text)
{
    // Only digits and dots pass, because from_chars alone would also take a minus sign, 1e3, inf
    // or nan.
    if (text.empty()
        || !std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
        return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc {} || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> percent(std::string_view text, double low, double high, bool low_included)
{
    if (!text.ends_with('%'))
        return std::nullopt;
    const auto value = decimal_number(text.substr(0, text.size() - 1));
    if (!value || *value > high || *value < low || (!low_included && *value == low))
        return std::nullopt;
    return value;
}

std::optional<Length> pixels_or_share(std::string_view text, SettingRange pixels, SettingRange share)
{
    if (!text.ends_with('%')) {
        const auto whole = whole_in(text, pixels.low, pixels.high);
        return whole ? std::optional<Length> { Length { *whole } } : std::nullopt;
    }
    // decimal_number takes no sign, so the minus is cut off and the size checked against the low
    // bound turned positive. With shares from -50 to 100, -30% is read as 30, is within 50, and
    // becomes -30.
    const bool negative = text.starts_with('-');
    const auto size = percent(text.substr(negative ? 1 : 0), 0, negative ? -share.low : share.high, true);
    if (!size)
        return std::nullopt;
    return Length { 0, negative ? -*size : *size };
}

std::vector<std::string_view> comma_parts(std::string_view text)
{
    // There is always at least one part: an empty text gives one empty part, and a,,b gives three.
    // The parts are views into the text, which must outlive them.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return parts;
        start = comma + 1;
    }
}

// The field is written only on success, so a refused value leaves the earlier setting as it was.
Status whole_into(int& field, std::string_view value, SettingRange range)
{
    const auto number = whole_in(value, range.low, range.high);
    if (!number)
        return Error { "must be a whole number from " + std::to_string(range.low) + " to " + std::to_string(range.high)
            + ", not " + in_quotes(value) };
    field = *number;
    return success();
}

Status share_of_side(double& field, std::string_view value)
{
    // The low bound is left out: 0% is refused, 0.5% and 100% are taken.
    const auto share = percent(value, 0, 100, false);
    if (!share)
        return Error { "as a share must be a percentage of the picture's shorter side above 0% and up to 100%, not "
            + in_quotes(value) };
    field = *share;
    return success();
}

} // namespace quillora
