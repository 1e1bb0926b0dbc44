#pragma once

#include "cli/options.h"

#include <optional>
#include <string>

namespace quillora {

// What makes a whole command unusable although each option is: a missing mark, output or
// INPUT, or options that make sense alone but not together; nothing when it can run.
[[nodiscard]] std::optional<std::string> whole_command_problem(const BatchOptions& options, bool text_given);

} // namespace quillora
