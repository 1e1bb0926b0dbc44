#pragma once

#include "base/result.h"
#include "metadata/metadata.h"
#include "picture/decode_errors.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace quillora {

struct DecodedPicture {
    QImage image; // upright, in the pixel format the file stores
    PictureMetadata metadata; // read from the same bytes
    Warnings warnings; // why some metadata was skipped, for standard error
};

// Decodes the first frame of a picture file, the format found by content, never by name.
// Applies the EXIF orientation, refuses pictures over kMaxPixels and damaged or incomplete
// files. The error is the reason in plain words ("the file is damaged or incomplete").
[[nodiscard]] Result<DecodedPicture> decode_picture(const QString& path);
// The same for a file name as the system's bytes, which need not be UTF-8.
[[nodiscard]] Result<DecodedPicture> decode_picture_file(const std::filesystem::path& path);
// The bytes of a picture file, with the checks decode_picture_file makes before it decodes: a
// regular file, within the size limits, its first bytes a picture within the pixel limit.
[[nodiscard]] Result<QByteArray> read_picture_file(const std::filesystem::path& path);
// The bytes of a picture from a stream (standard input, a pipe) with the same limits: at most
// what a picture within the pixel limit can need, its first bytes a picture.
[[nodiscard]] Result<QByteArray> read_picture_stream(std::FILE* stream);
[[nodiscard]] Result<DecodedPicture> decode_picture_bytes(const QByteArray& bytes);

} // namespace quillora
