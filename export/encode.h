#pragma once

#include "base/result.h"
#include "base/settings.h"
#include "base/warnings.h"
#include "export/jpeg_encode.h"
#include "metadata/metadata.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace quillora {

enum class ImageFormat { Jpeg, Png, Webp, Avif, Tiff };

struct EncodeOptions {
    ImageFormat format = ImageFormat::Jpeg;
    int quality = kStartQuality; // JPEG, WebP and AVIF
    ChromaSubsampling subsampling = ChromaSubsampling::S420; // JPEG only
    MetadataPolicy metadata = MetadataPolicy::Safe;
    // JPEG only: bands compressed on all cores with restart markers (same pixels, other bytes).
    bool parallel = false;
    // JPEG only: what transparent pixels are flattened onto, as JPEG has no alpha.
    QRgb background = qRgb(255, 255, 255);
    // Written into the XMP as quillora:Recipe when not empty, so a rerun can tell what made it.
    std::string recipe {};
};

// The format a save path asks for: .jpg and .jpeg in any case (and the legacy endings
// "tagData" and "jpg" without a dot) give JPEG; .png, .webp, .avif, .tif and .tiff in any
// case their format; others nothing.
[[nodiscard]] std::optional<ImageFormat> format_for_path(const QString& path);

// The endings format_for_path takes in any case, with their dot, as a user is told them
// (".jpg", ".jpeg", ".png", ...).
[[nodiscard]] QStringList save_endings();

// The file ending a format is written with, without the dot.
[[nodiscard]] const char* format_ending(ImageFormat format);

// Encodes the picture in memory: JPEG as baseline RGB flattened onto the background; PNG and
// TIFF keeping alpha and depth; WebP and AVIF 8-bit lossy keeping alpha; with the metadata the
// policy keeps. Metadata that cannot be written never fails the encoding: it is left out and
// said in the warnings (lines for standard error).
struct Encoded {
    QByteArray bytes;
    Warnings warnings;
};
[[nodiscard]] Result<Encoded> encode_picture(
    const QImage& picture, const PictureMetadata& metadata, const EncodeOptions& options);

} // namespace quillora
