#pragma once

#include "cli/options.h"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// The studio's settings as the batch tool takes them: option long names to the values they are
// given, as text (a flag's is "true"). Options left at their defaults are absent.
using OptionValues = std::map<std::string, std::string>;

// The batch tool's arguments for these settings, the output folder and the inputs: "--name
// value" for each option (a flag alone, "false" left out), then --output and the inputs.
[[nodiscard]] std::vector<std::string> run_arguments(
    const OptionValues& values, const std::string& output_dir, std::span<const std::string> inputs);

// The settings parsed by the batch tool's parser as a run over `inputs` into `output_dir` takes
// them; without those, over stand-ins (the parser looks at no file), to check the settings alone.
[[nodiscard]] ParsedCommand parse_values(
    const OptionValues& values, const std::string& output_dir = {}, std::span<const std::string> inputs = {});

// The preset text for the settings: what --save-preset writes for the same options.
[[nodiscard]] std::string values_preset_text(const OptionValues& values);

// The settings a preset's text gives, or the error naming the line that is wrong.
[[nodiscard]] Result<OptionValues> values_from_preset(std::string_view text);

// One argument as a POSIX shell reads it back unchanged: bare when it holds only safe
// characters, else in single quotes (a quote inside as '\'').
[[nodiscard]] std::string shell_quoted(std::string_view argument);

// "quillora-batch ARG..." with every argument quoted for the shell.
[[nodiscard]] std::string command_line(std::span<const std::string> arguments);

} // namespace quillora
