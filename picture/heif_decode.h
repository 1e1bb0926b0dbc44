#pragma once

#include "base/result.h"
#include "metadata/metadata.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace quillora {

struct HeifPicture {
    QImage image; // upright (irot/imir applied); RGB888/RGBA8888, or RGBX64/RGBA64 when deeper than 8 bits
    PictureMetadata metadata;
};

// Whether the bytes are an ISOBMFF file of a still-picture brand libheif decodes (HEIC, HEIF, AVIF).
[[nodiscard]] bool is_heif(const QByteArray& bytes);

// Whether such a file is an AVIF by its brands (an AV1 picture), not a HEVC-coded HEIC.
[[nodiscard]] bool is_avif(const QByteArray& bytes);

// The primary picture's size as its item declares it, without decoding (and its bits per
// sample, when asked); nothing when libheif cannot read the file's structure.
[[nodiscard]] std::optional<QSize> heif_declared_size(const QByteArray& bytes, int* bits = nullptr);

// Decodes the primary picture of a HEIC, HEIF or AVIF file with its EXIF, XMP and colour
// profile. Refuses pictures over kMaxPixels from the item's declared size, before decoding.
[[nodiscard]] Result<HeifPicture> decode_heif(const QByteArray& bytes);

} // namespace quillora
