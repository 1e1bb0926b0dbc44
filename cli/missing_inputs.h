#pragma once

#include "cli/options.h"

#include <optional>
#include <string>

namespace quillora {

// The INPUTs named on the command line that do not exist, said as a usage error (escaped when printed) with a hint
// when they look like words of an unquoted text (--text © Ana Lima); none when all exist.
// The paths --files-from lists are not checked here: each is a picture's own failure.
[[nodiscard]] std::optional<std::string> missing_inputs_problem(const BatchOptions& options);

} // namespace quillora
