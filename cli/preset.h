#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora {

// One "option = value" line of a preset file.
struct PresetEntry {
    int line = 0; // from 1
    std::string key; // an option's long name without dashes
    std::string value;
};

// Reads a preset: one "option = value" a line, blank lines and lines starting with "#" skipped.
// An unquoted value is the rest of the line as typed, up to a "#" after a blank ("text = © Ana
// Lima" is "© Ana Lima"); a quoted value is a TOML string, so it may hold "#", "=", quotes and
// escapes. A line that is none of these is an error naming it.
[[nodiscard]] Result<std::vector<PresetEntry>> read_preset(std::string_view text);

// The preset text for options given by long name, which read_preset gives back unchanged.
[[nodiscard]] std::string preset_text(const std::vector<std::pair<std::string, std::string>>& options);

// A preset file's bytes; the error says why it cannot be read.
[[nodiscard]] Result<std::string> read_preset_file(const std::string& path);

// What the tool says once it has written a preset: "wrote the preset mine.preset (3 options)",
// the name as given (the printer escapes it).
[[nodiscard]] std::string preset_written(const std::string& path, std::size_t options);

// Writes a preset file whole or not at all.
[[nodiscard]] Status write_preset_file(const std::string& path, const std::string& text);

} // namespace quillora
