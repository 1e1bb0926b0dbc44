#pragma once

#include "base/result.h"
#include "cli/plan.h"
#include "road/picture_road.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <string>

namespace quillora {

// The recipe's encoding in the format planned for this picture (its own under --format same).
[[nodiscard]] EncodeOptions encode_for(const PlannedPicture& picture, const EncodeOptions& encode);

// One picture of a run: read, through the picture's road (road/picture_road), written atomically
// below the output folder, never replacing an existing file unless the recipe says so. The
// error is the reason only, without the path. Metadata that had to be left out does not fail the
// picture; the warnings beside the status say why (a failed write keeps them). notes (when given)
// receive what the stamp chose.
// Characters no font drew stay in the font for the caller (take_missing_characters).
[[nodiscard]] Warned<Status> watermark_file(
    const PlannedPicture& picture, Font& font, const PictureRecipe& recipe, StampNotes* notes = nullptr);

} // namespace quillora
