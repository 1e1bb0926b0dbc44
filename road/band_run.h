#pragma once

// The bands' way once the road is taken: this thread decodes each band into a free slot, the
// stampers (this thread too, when the cores are too few) stamp it, and one thread encodes the
// bands in picture order.

#include "base/result.h"
#include "export/jpeg_encode.h"
#include "picture/jpeg_decode.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>

#include <optional>

namespace quillora {

class BandStamp;
class InvisibleMarker;

// What each band gets once decoded: the visible stamp (none: the band only made straight RGBA,
// as the stamp leaves it), then the invisible mark.
struct BandMarks {
    const BandStamp* stamp = nullptr;
    const InvisibleMarker* marker = nullptr;
};

// The format a band is decoded in, and the encoder's density picture too.
[[nodiscard]] QImage::Format decoded_format(const JpegHeader& header);

// The bands through a run; nothing when no threads could be had (the whole road needs none).
// Once the road is taken, a file libjpeg holds whole is not needed beside the bands.
[[nodiscard]] std::optional<Result<QByteArray>> run_bands(QByteArray& bytes, JpegDecoder& decoder, JpegWriter& writer,
    BandMarks marks, const QColorSpace& space, int band_rows);

} // namespace quillora
