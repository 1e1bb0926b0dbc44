#pragma once

#include "base/result.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quillora {

// The paths of a --files-from list, read whole from stream: one a line (a '\r' before the line
// end stays part of the name) or NUL-separated; empty entries are left out. Bytes as they are.
[[nodiscard]] Result<std::vector<std::string>> read_input_list(std::FILE* stream, bool null_separated);

// Reads all of a stream; the error is the system's reason.
[[nodiscard]] Result<std::string> read_stream(std::FILE* stream);

} // namespace quillora
