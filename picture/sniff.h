#pragma once

#include <QByteArray>

namespace quillora {

enum class PictureFormat { Unknown, Jpeg, Heic, Avif, Raw, Png, Gif, Tiff, Webp, Bmp };

// The format a file's first bytes say it is, asked in the decoder's order: a JPEG's start of
// image, the HEIF family (AVIF apart from the others), a camera's RAW (TIFF-based ones
// included), then PNG, GIF, TIFF, WebP and BMP by their signatures (a BMP's information header
// must have a known size too: "BM" alone is too common a start for text). The first 64 KiB
// are enough for every RAW kind.
[[nodiscard]] PictureFormat sniff_format(const QByteArray& head);

} // namespace quillora
