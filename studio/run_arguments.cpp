/*
 * Turns the studio's settings into batch arguments, and into preset text and back. run_arguments()
 * builds the list for a real run and for parse_values() alike, so settings are checked in the form
 * they are run in. values_from_preset() only reads the text; its callers pass the result through
 * parse_values() before using it.
 */
#include "studio/run_arguments.h"

#include "cli/option_table.h"
#include "cli/preset.h"

#include <algorithm>

namespace quillora {

std::vector<std::string> run_arguments(
    const OptionValues& values, const std::string& output_dir, std::span<const std::string> inputs)
{
    std::vector<std::string> arguments;
    // The map gives the options in name order: skip-existing as "true" and text as "Hi" become
    // --skip-existing --text Hi.
    for (const auto& [name, value] : values) {
        if (value == "false")
            continue;
        arguments.push_back("--" + name);
        if (value != "true")
            arguments.push_back(value);
    }
    if (!output_dir.empty()) {
        arguments.emplace_back("--output");
        arguments.push_back(output_dir);
    }
    // An input that looks like an option is read as a file after "--".
    const bool dashed
        = std::any_of(inputs.begin(), inputs.end(), [](const std::string& input) { return input.starts_with('-'); });
    if (dashed)
        arguments.emplace_back("--");
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    return arguments;
}

ParsedCommand parse_values(
    const OptionValues& values, const std::string& output_dir, std::span<const std::string> inputs)
{
    // A named vector, since the span passed on only points at its strings.
    const std::vector<std::string> stand_in { "studio-input" };
    const std::vector<std::string> arguments = run_arguments(
        values, output_dir.empty() ? std::string("studio-output") : output_dir, inputs.empty() ? stand_in : inputs);
    return parse_options(arguments, read_preset_file);
}

std::string values_preset_text(const OptionValues& values)
{
    std::vector<std::pair<std::string, std::string>> entries;
    // Names the option table lacks are left out, as are options not kept in presets and flags that
    // are off.
    for (const auto& [name, value] : values)
        if (const OptionDef* option = find_option(name); option && option->in_preset && value != "false")
            entries.emplace_back(name, value);
    return preset_text(entries);
}

Result<OptionValues> values_from_preset(std::string_view text)
{
    auto entries = read_preset(text);
    if (!entries)
        return Error { entries.error() };
    OptionValues values;
    // If a key occurs twice, the later value replaces the earlier one.
    for (PresetEntry& entry : *entries)
        values[entry.key] = std::move(entry.value);
    return values;
}

std::string shell_quoted(std::string_view argument)
{
    // An empty argument has to be quoted, as it would vanish from a bare command. Bytes outside
    // ASCII are quoted too.
    const bool safe = !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("-_./=:,+%@").find(c) != std::string_view::npos;
    });
    if (safe)
        return std::string(argument);
    std::string quoted = "'";
    for (const char c : argument) {
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string command_line(std::span<const std::string> arguments)
{
    std::string line(kBatchProgram);
    for (const std::string& argument : arguments)
        line += ' ' + shell_quoted(argument);
    return line;
}

} // namespace quillora
