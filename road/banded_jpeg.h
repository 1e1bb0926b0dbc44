#pragma once

#include "base/result.h"
#include "export/encode.h"
#include "invisible/mark_key.h"
#include "picture/jpeg_decode.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>

namespace quillora {

// Watermarks the JPEG held in bytes band by band: a band of rows decoded, stamped and handed to
// an encoder thread, so the whole picture never exists (a progressive file keeps libjpeg's
// coefficients). The file written is byte for byte the one the whole-picture road writes, with
// the same metadata, whatever the band size (0: band_rows_for) and the worker count. Nothing
// when the picture takes the whole-picture road, its errors included (and with --color auto,
// which reads the whole picture); warnings as encode_picture and the decode give them, notes as
// stamp_watermark gives them.
[[nodiscard]] std::optional<Result<Encoded>> watermark_jpeg_banded(const QByteArray& bytes, Font& font,
    const WatermarkRequest& request, const EncodeOptions& encode, int band_rows = 0, StampNotes* notes = nullptr);

// The invisible mark a road adds after the visible one; an empty payload: none.
struct InvisibleRequest {
    std::string payload;
    MarkKey key {};
};

// What a road draws beyond decoding and encoding: the visible mark (unless the run has only the
// invisible one), then the invisible mark when asked for.
struct RoadMarks {
    bool visible = true;
    const InvisibleRequest* invisible = nullptr;
};

// The request for one picture, once its size and metadata are known (text fields are filled from them).
using RequestFor = std::function<WatermarkRequest(const QSize& size, const PictureMetadata& metadata)>;

// The same, with the request made for the picture once its header and metadata are read. Once
// the road has taken the picture and libjpeg holds a progressive file whole, bytes is emptied,
// so the file's memory goes while the bands are made.
// marks: what is drawn on each band; the invisible mark needs bands of a multiple of 8 rows, and
// band_rows is rounded up to one.
[[nodiscard]] std::optional<Result<Encoded>> watermark_jpeg_banded(QByteArray& bytes, Font& font,
    const RequestFor& request_for, const EncodeOptions& encode, int band_rows = 0, StampNotes* notes = nullptr,
    RoadMarks marks = {});

} // namespace quillora
