#pragma once

// What --help and the man page both say of the table: section titles, numbers, the fields of
// an option's text.

#include "cli/option_table.h"

#include <array>
#include <string>
#include <string_view>

namespace quillora {

inline constexpr std::array<OptionSection, 7> kSections { OptionSection::Watermark, OptionSection::Marks,
    OptionSection::MarkContent, OptionSection::InvisibleMark, OptionSection::Output, OptionSection::Processing,
    OptionSection::JobRunners };

// "Watermark", "Mark content"...
[[nodiscard]] std::string_view section_title(OptionSection section);

// A range's bound as the help writes it: 20, -500, 0.5.
[[nodiscard]] std::string number_text(double value);

// "20 to 200".
[[nodiscard]] std::string range_text(const OptionRange& range);

// The text with {range}, {low}, {high} and {default} filled in from the option.
[[nodiscard]] std::string filled(std::string_view text, const OptionDef& option);

} // namespace quillora
