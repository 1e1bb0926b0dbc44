#pragma once

#include "base/result.h"
#include "cli/plan.h"
#include "export/atomic_write.h"
#include "export/encode.h"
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
};

// One picture through the window's path: decode, stamp with font (loaded at the request's size),
// encode, write atomically. The error is the reason only, without the path. Metadata that had
// to be left out does not fail the picture; warning (when given) then says why. notes (when
// given) receive what the stamp chose.
[[nodiscard]] Status watermark_file(const PlannedPicture& picture, Font& font, const PictureRecipe& recipe,
    std::string* warning = nullptr, StampNotes* notes = nullptr);

} // namespace quillora
