#pragma once

#include "app/result.h"
#include "export/metadata.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <string>

namespace quillora {

enum class ImageFormat { Jpeg, Png };

struct EncodeOptions {
    ImageFormat format = ImageFormat::Jpeg;
    int quality = 75; // JPEG only
    MetadataPolicy metadata = MetadataPolicy::Safe;
};

// The format a save path asks for: .jpg and .jpeg in any case (and the legacy endings
// "tagData" and "jpg" without a dot) give JPEG, .png in any case PNG; others nothing.
[[nodiscard]] std::optional<ImageFormat> format_for_path(const QString& path);

// Encodes the picture in memory: JPEG as baseline RGB with alpha dropped unblended,
// PNG keeping alpha; with the metadata the policy keeps. Metadata that cannot be written
// never fails the encoding: it is left out and described in `warning` (a line for stderr).
[[nodiscard]] Result<QByteArray> encode_picture(const QImage& picture, const PictureMetadata& metadata,
    const EncodeOptions& options, std::string* warning = nullptr);

// Replaces the file at path with bytes, or leaves whatever was there untouched and no
// temporary file behind. The error says why in plain words ("No space left on device").
[[nodiscard]] Status write_file_atomically(const QString& path, const QByteArray& bytes);

} // namespace quillora
