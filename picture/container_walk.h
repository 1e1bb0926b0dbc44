#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>

#include <cstdint>

namespace quillora {

// No length a container declares may exceed this, whatever the file's size: PNG's own limit
// on a chunk, and more than any TIFF entry or WebP chunk of a picture within our limits holds.
inline constexpr std::int64_t kMaxDeclaredLength = 0x7fffffff;

// Whether every length and offset that a picture's container declares stays inside a file of
// `file_size` bytes, of which `bytes` are the first (all of them, or a head read first): PNG
// chunks, JPEG segments, TIFF directory entries with their strips and tiles, WebP chunks, BMP
// headers, HEIC and AVIF boxes. Decoders allocate what a length declares before reading it, so a file that lies
// here would cost memory far beyond its size. The format is found by content; bytes of no
// format walked here fit. A cheap pass: it reads the structure, never the pixels.
[[nodiscard]] bool declared_lengths_fit(const QByteArray& bytes, std::int64_t file_size);

// The same walk over an open file, read through a mapping so that only its structure is
// touched; true for what cannot be mapped, such as a pipe (the decode judges that itself).
[[nodiscard]] bool file_lengths_fit(QFile& file);

// The ISOBMFF part (HEIC, AVIF): every box inside its parent, every item extent inside the file.
[[nodiscard]] bool isobmff_lengths_fit(QByteArrayView bytes, std::int64_t file_size);

// The TIFF part of the walk, also the structure of EXIF blocks and of TIFF-based RAW files:
// the first directory, or with every_directory all those the chain and sub-directories reach.
[[nodiscard]] bool tiff_lengths_fit(QByteArrayView bytes, std::int64_t file_size, bool every_directory = false);

} // namespace quillora
