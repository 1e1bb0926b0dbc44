#pragma once

#include "base/result.h"
#include "metadata/metadata.h"

#include <QByteArray>
#include <QImage>

namespace quillora {

// The largest side libwebp writes.
inline constexpr int kMaxWebpSide = 16383;

// Encodes a lossy WebP at the quality (1 to 100) keeping alpha, with the blocks of `kept`
// (already filtered by the policy) as ICCP, EXIF and XMP chunks.
[[nodiscard]] Result<QByteArray> encode_webp(const QImage& picture, int quality, const PictureMetadata& kept);

} // namespace quillora
