#pragma once

#include "base/result.h"
#include "cli/watermark_file.h"

#include <QByteArray>

#include <filesystem>
#include <string>

namespace quillora {

struct RenderedPicture {
    QByteArray bytes; // the encoded output
    int width = 0;
    int height = 0;
};

// One picture held in memory (from standard input, or for standard output) through the
// window's path: decode, stamp, encode. The error is the reason only; metadata that had to be
// left out is described in warning.
// name is the input's path, for the text's fields; notes (when given) receive what the stamp chose.
[[nodiscard]] Result<RenderedPicture> watermark_bytes(const QByteArray& input, const std::filesystem::path& name,
    Font& font, const PictureRecipe& recipe, std::string* warning = nullptr, StampNotes* notes = nullptr);

} // namespace quillora
