#pragma once

#include "base/warnings.h"

#include <QByteArray>

#include <string>

namespace quillora {

// What a source file says about itself beyond its pixels, read once when it is decoded
// and carried with the working picture to every save.
struct PictureMetadata {
    QByteArray icc; // colour profile, empty when none
    QByteArray exif; // serialised EXIF, XMP and IPTC blocks as the reader found them
    QByteArray xmp;
    QByteArray iptc;

    [[nodiscard]] bool empty() const { return icc.isEmpty() && exif.isEmpty() && xmp.isEmpty() && iptc.isEmpty(); }
};

// What a save keeps: safe (no GPS, no thumbnails, orientation upright), all (also GPS), or none
// (the colour profile only).
enum class MetadataPolicy { Safe, All, None };

// Reads the metadata of an encoded file. Never fails: metadata that cannot be parsed is
// skipped, and lines for standard error come with it. exiv2 reads PNG chunks, JPEG segments
// and TIFF entries by their declared lengths, so the picture decode hands it only files whose
// lengths it has walked and found inside the file.
[[nodiscard]] Warned<PictureMetadata> read_metadata(const QByteArray& file_bytes);

} // namespace quillora
