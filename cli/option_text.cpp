/*
 * Turns table entries into the words shown to users. Numbers are formatted first, ranges are built
 * from them, and both are then put into an option's text in place of its named fields.
 */
#include "cli/option_text.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace quillora {

std::string_view section_title(OptionSection section)
{
    switch (section) {
    case OptionSection::Watermark:
        return "Watermark";
    case OptionSection::Marks:
        return "Marks";
    case OptionSection::MarkContent:
        return "Mark content";
    case OptionSection::InvisibleMark:
        return "Invisible mark";
    case OptionSection::Output:
        return "Output";
    case OptionSection::Processing:
        return "Processing";
    case OptionSection::JobRunners:
        return "Job runners";
    }
    return {};
}

std::string number_text(double value)
{
    // Whole values go through an integer, so 20 prints as 20; 0.5 takes the %g path and prints as
    // 0.5.
    if (value == std::floor(value))
        return std::to_string(static_cast<long long>(value));
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string range_text(const OptionRange& range) { return number_text(range.low) + " to " + number_text(range.high); }

std::string filled(std::string_view text, const OptionDef& option)
{
    const OptionRange range = option.range.value_or(OptionRange {});
    const std::pair<std::string_view, std::string> fields[] = {
        { "{range}", range_text(range) },
        { "{low}", number_text(range.low) },
        { "{high}", number_text(range.high) },
        { "{default}", std::string(option.default_value) },
    };
    std::string out(text);
    for (const auto& [field, value] : fields)
        for (auto at = out.find(field); at != std::string::npos; at = out.find(field, at + value.size()))
            out.replace(at, field.size(), value);
    return out;
}

} // namespace quillora
