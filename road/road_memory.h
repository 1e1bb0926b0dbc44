#pragma once

#include "export/encode.h"
#include "picture/jpeg_decode.h"

#include <cstdint>
#include <filesystem>

namespace quillora {

// Whether a JPEG with this header is watermarked band by band for these output options: one that
// needs no turn, written as a one-thread JPEG. Others take the whole-picture road.
[[nodiscard]] bool takes_banded_road(const JpegHeader& header, const EncodeOptions& encode);

// The rows of a band for a picture width pixels wide (a multiple of 16, about 512 KiB of RGBA).
[[nodiscard]] int band_rows_for(int width);

// What the banded road holds at its peak for this header and file, run on the calling thread's
// workers: the file, the bands in flight, the written file, and libjpeg's coefficients for a
// progressive file.
[[nodiscard]] std::int64_t banded_road_memory(const JpegHeader& header, std::int64_t file_bytes);

// The peak a picture needs while it is watermarked, from its header and file size alone (7 bytes
// a pixel for 8-bit pictures, 12 for 16-bit RGBA, 10 for an 8-bit HEIC or AVIF and 22 for a
// deeper one, 18 for a camera RAW, plus the file; 8 while a PNG or TIFF is written, whose
// encoded bytes can be as large as the pixels); 0 when the header cannot be read, as such a
// file fails at once.
[[nodiscard]] std::int64_t picture_memory_estimate(
    const std::filesystem::path& path, ImageFormat output = ImageFormat::Jpeg);

// The peak of the banded road for a picture that takes it with these output options, from its
// header alone; 0 when it takes the whole-picture road (or the header cannot be read).
[[nodiscard]] std::int64_t banded_memory_estimate(const std::filesystem::path& path, const EncodeOptions& encode);

// What a batch job holds for the picture: the banded road's peak where it takes that road, else
// picture_memory_estimate.
[[nodiscard]] std::int64_t job_memory_estimate(const std::filesystem::path& path, const EncodeOptions& encode);

} // namespace quillora
