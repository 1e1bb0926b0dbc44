#pragma once

#include <QByteArray>

#include <filesystem>

namespace quillora {

// What a file found in a folder is to us, first by its name: a picture format we read (camera
// RAW, HEIC and AVIF included), a file that travels with pictures on a camera card (sidecars,
// thumbnails, notes), or a name that says nothing.
enum class FileKind { Picture, Companion, Unknown };

[[nodiscard]] FileKind file_kind_by_name(const std::filesystem::path& name);

// Whether the name ends as a camera's RAW file does (.cr2, .nef, .dng...), or as a JPEG.
[[nodiscard]] bool raw_by_name(const std::filesystem::path& name);
[[nodiscard]] bool jpeg_by_name(const std::filesystem::path& name);

// Whether the first bytes of a file are a format we read (the first 64 are plenty).
[[nodiscard]] bool reads_picture_content(const QByteArray& head);

} // namespace quillora
