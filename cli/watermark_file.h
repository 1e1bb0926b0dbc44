#pragma once

#include "base/result.h"
#include "cli/plan.h"
#include "export/atomic_write.h"
#include "export/encode.h"
#include "picture/resize.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <filesystem>
#include <string>

namespace quillora {

// The same for every picture of a run.
struct PictureRecipe {
    WatermarkRequest request;
    EncodeOptions encode;
    Existing existing = Existing::Keep; // the output folder is made before the run, sub-folders as needed
    FitSize resize; // applied before the stamp, so the mark is drawn at the copy's own resolution
};

// One picture through the window's path: decode, scale to the recipe's size, stamp with font (loaded at the request's
// size), encode, write atomically. The error is the reason only, without the path. Metadata that had to be left out
// does not fail the picture; warning (when given) then says why.
[[nodiscard]] Status watermark_file(
    const PlannedPicture& picture, Font& font, const PictureRecipe& recipe, std::string* warning = nullptr);

} // namespace quillora
