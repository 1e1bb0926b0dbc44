#pragma once

#include "base/result.h"
#include "export/atomic_write.h"
#include "export/encode.h"
#include "picture/resize.h"
#include "road/banded_jpeg.h"
#include "road/text_fields.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QByteArray>
#include <QSize>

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
    bool visible = true; // false: only the invisible mark is made
    InvisibleRequest invisible; // made after the visible mark, at the copy's size
};

// The warning for characters no installed font draws ("no installed font draws U+E000"), or
// nothing when there are none.
[[nodiscard]] std::string missing_characters_warning(const std::vector<char32_t>& missing);

// The request for one picture: the recipe's, with the text's fields filled in from the
// picture's name, size and metadata. Every road that stamps a picture goes through it. The
// fields that came out empty are named in `empty` when it is given.
[[nodiscard]] WatermarkRequest request_for_picture(const PictureRecipe& recipe, const std::filesystem::path& input,
    const QSize& size, const PictureMetadata& metadata, std::vector<std::string>* empty = nullptr);

// One picture on its way: the run's recipe, the picture's name (for the text's fields), its
// encoding (the recipe's, in the format chosen for this picture) and where the stamp's choices go.
struct PictureJob {
    const PictureRecipe& recipe;
    std::filesystem::path name;
    EncodeOptions encode;
    StampNotes* notes = nullptr;
};

// What a road gives back: the encoded file, its size in pixels (the whole-picture road tells it), and why metadata was
// left out.
struct RoadOutput {
    QByteArray bytes;
    QSize size;
    Warnings warnings;
};

// The whole-picture road: decode, scale to the recipe's size, stamp with font (loaded at the
// request's size), encode. file is emptied once decoded, so its memory goes before the stamp.
// The error is the reason only. Characters no font drew stay in the font for the caller
// (take_missing_characters).
[[nodiscard]] Result<RoadOutput> watermark_whole(QByteArray& file, Font& font, const PictureJob& job);

// The same, band by band where the picture allows it (a JPEG that needs no turn nor a new size:
// the whole picture never exists), else the whole-picture road. The bytes written are the same.
[[nodiscard]] Result<RoadOutput> watermark_picture(QByteArray& file, Font& font, const PictureJob& job);

} // namespace quillora
