#pragma once

#include "cli/option_table.h"
#include "cli/options.h"

#include <optional>
#include <span>
#include <string>

namespace quillora {

// The margin a named place keeps without --margin: this percent of the shorter side.
inline constexpr double kImpliedMarginShare = 2;

// What the options given ask for without saying it: --position the single layout (unless
// --layout is given), a named place a small margin (unless --margin is given).
void apply_implied(BatchOptions& options, std::span<const OptionDef* const> given);

// What makes a whole command unusable although each option is: a missing mark, output or
// INPUT, or options that make sense alone but not together; nothing when it can run.
[[nodiscard]] std::optional<std::string> whole_command_problem(const BatchOptions& options, bool text_given);

} // namespace quillora
