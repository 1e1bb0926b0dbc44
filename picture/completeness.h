#pragma once

#include <QByteArray>

namespace quillora {

// Whether the bytes begin like a picture format we decode (JPEG, PNG, GIF, TIFF, WebP, BMP, HEIC,
// AVIF, camera RAW), so that a reader's refusal means a damaged file rather than a foreign one.
[[nodiscard]] bool looks_like_picture(const QByteArray& bytes);

// Whether the file holds all the bytes its first frame needs, for the formats whose Qt reader
// decodes a truncated file without a word: GIF (the first image's data blocks end before the
// file does) and uncompressed BMP (every row is there). Other formats answer true.
[[nodiscard]] bool first_frame_complete(const QByteArray& format, const QByteArray& bytes);

} // namespace quillora
