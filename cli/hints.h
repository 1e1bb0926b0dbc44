#pragma once

#include "base/result.h"

#include <string>

namespace quillora {

// The engine's words for what happened, with the option of this tool that changes the outcome
// where there is one ("the file already exists (use --overwrite to replace it)").
[[nodiscard]] std::string with_hint(const Error& error);

} // namespace quillora
