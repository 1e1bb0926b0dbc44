#pragma once

#include "base/result.h"
#include "cli/plan.h"
#include "cli/text_fields.h"
#include "export/atomic_write.h"
#include "export/encode.h"
#include "picture/resize.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillora {

// The same for every picture of a run.
struct PictureRecipe {
    WatermarkRequest request;
    EncodeOptions encode;
    Existing existing = Existing::Keep; // the output folder is made before the run, sub-folders as needed
    // With fields, the request's text is filled in for each picture; `missing` stands for a
    // field the picture lacks.
    TextTemplate text;
    std::string missing;
    ResizeTarget resize; // applied before the stamp, so the mark is drawn at the copy's own resolution
};

// The warning for characters no installed font draws ("no installed font draws U+E000"), or
// nothing when there are none.
[[nodiscard]] std::string missing_characters_warning(const std::vector<char32_t>& missing);

// The request for one picture: the recipe's, with the text's fields filled in from the
// picture's name, size and metadata. Every road that stamps a picture goes through it.
[[nodiscard]] WatermarkRequest request_for_picture(const PictureRecipe& recipe, const std::filesystem::path& input,
    const QSize& size, const PictureMetadata& metadata);

// The recipe's encoding in the format planned for this picture (its own under --format same).
[[nodiscard]] EncodeOptions encode_for(const PlannedPicture& picture, const EncodeOptions& encode);

// One picture through the window's path: decode, scale to the recipe's size, stamp with font
// (loaded at the request's size), encode, write atomically. The error is the reason only,
// without the path. Metadata that had to be left out does not fail the picture; warning (when
// given) then says why. notes (when given) receive what the stamp chose. Characters no font
// drew stay in the font for the caller (take_missing_characters).
[[nodiscard]] Status watermark_file(const PlannedPicture& picture, Font& font, const PictureRecipe& recipe,
    std::string* warning = nullptr, StampNotes* notes = nullptr);

} // namespace quillora
