#pragma once

#include "base/result.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quillora {

// The longest entry of a list (the system's longest path) and the most entries it may hold:
// past them a stream without end (/dev/zero, `yes`) is refused instead of filling memory.
inline constexpr std::size_t kMaxListLine = 4096;
inline constexpr std::size_t kMaxListEntries = 4'000'000;

// The paths of a --files-from list, read whole from stream: one a line (a '\r' before the line
// end stays part of the name) or NUL-separated; empty entries are left out. Bytes as they are.
// An error past the limits above, or with the system's reason.
[[nodiscard]] Result<std::vector<std::string>> read_input_list(std::FILE* stream, bool null_separated);

} // namespace quillora
