#pragma once

#include "base/result.h"
#include "cli/plan.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillora {

// Why a file the run writes of its own (its report, a preset it saves) must not go at path: it
// is one of the run's inputs (as given or found) or one of its outputs; nothing when it may.
[[nodiscard]] std::optional<std::string> clash_with_run(const std::filesystem::path& path,
    const std::vector<std::string>& inputs, const std::vector<PlannedPicture>& pictures);

// Writes a whole small file of ours (a preset) as pictures are written: staged and renamed, never
// through a link nor over what is not a regular file.
[[nodiscard]] Status write_own_file(const std::filesystem::path& path, const std::string& text);

} // namespace quillora
