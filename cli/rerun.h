#pragma once

#include "cli/options.h"
#include "cli/plan.h"

#include <optional>
#include <string>

namespace quillora {

// What made an output: "quillora-batch VERSION sha256:DIGEST", the digest over every option
// that changes the pixels or the bytes written (not where they go). An option that changes the
// output belongs in recipe_text's list.
[[nodiscard]] std::string recipe_text(const BatchOptions& options);

// Whether the run writes recipes: with --recipe, and with the rerun options that read them.
[[nodiscard]] bool writes_recipe(const BatchOptions& options);

// Why an earlier output stands as it is ("exists", "up to date"), or nothing when the picture
// is to be made. --skip-existing keeps every output there is; --update keeps one that is not
// older than its input and carries this run's recipe (one without a recipe is not known to
// match, so it is made again).
[[nodiscard]] std::optional<std::string> rerun_keeps(
    const PlannedPicture& picture, const BatchOptions& options, const std::string& recipe);

} // namespace quillora
