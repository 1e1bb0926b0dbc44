#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QImage>

#include <filesystem>
#include <optional>

namespace quillora {

// Whether the bytes begin like a camera's RAW file: CR2, CR3, NEF, ARW, DNG, RAF, ORF, RW2 and
// other TIFF-based RAWs (a TIFF whose first directory names a DNG version, or a maker beside
// sub-directories). Cheap: it reads the signature and the first directory only.
[[nodiscard]] bool is_raw(const QByteArray& bytes);

// The first bytes is_raw needs: the signature and the first directory.
inline constexpr qsizetype kRawSignatureBytes = 64 * 1024;

// The same for a file, from its first bytes; false for what cannot be read.
[[nodiscard]] bool is_raw_file(const std::filesystem::path& path);

// Whether the RAW file is built as a TIFF (whatever its signature), so the container walk
// checks its directories.
[[nodiscard]] bool raw_is_tiff_based(const QByteArray& bytes);

// The sensor's size (before any turn) as LibRaw reads it from the header; nothing when LibRaw
// does not take the file for a RAW.
[[nodiscard]] std::optional<QSize> raw_declared_size(const QByteArray& bytes);

// Develops a RAW file with LibRaw's plain defaults: the camera's white balance, demosaiced,
// in sRGB, 16 bits a channel (RGBX64), upright by the file's own orientation. Refuses sensors
// over kMaxPixels from the header, before unpacking. Sets unsupported, and does nothing
// else, when LibRaw does not take the file for a RAW (a plain TIFF, say).
[[nodiscard]] Result<QImage> develop_raw(const QByteArray& bytes, bool* unsupported);

} // namespace quillora
