#pragma once

#include "export/encode.h"

#include <QByteArray>

#include <filesystem>
#include <optional>

namespace quillora {

// --format same: the format a picture is written in, found from its first bytes as the decoder
// finds it (by content, never by name). JPEG, PNG, WebP, AVIF and TIFF stay what they are;
// anything else (HEIC, camera RAW, BMP, GIF, what cannot be read) becomes JPEG.
[[nodiscard]] ImageFormat same_format(const QByteArray& head);

// The same for a file, from a read of its first bytes (the signature and a RAW's first
// directory), never the whole file.
[[nodiscard]] ImageFormat same_format_of_file(const std::filesystem::path& path);

} // namespace quillora
