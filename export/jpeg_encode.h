#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <span>

namespace quillora {

// The layout of the rows handed to the writer: RGBX8888 or RGBA8888 (alpha dropped unblended),
// QImage's RGB32 or ARGB32 order, three bytes RGB, or one grey byte written as RGB.
enum class JpegInput { Rgbx, Rgb32, Rgb, GreyAsRgb };

// Chroma resolution: 4:2:0 halves it both ways (the default, as Qt writes); 4:4:4 keeps it whole,
// so coloured text edges stay crisp.
enum class ChromaSubsampling { S420, S444 };

struct JpegSettings {
    int quality = 75;
    int dots_per_meter_x = 3780;
    int dots_per_meter_y = 3780;
    ChromaSubsampling subsampling = ChromaSubsampling::S420;
    // What shows through transparent pixels: JPEG has no alpha, and the colour a transparent
    // pixel stores is not part of the picture.
    QRgb background = qRgb(255, 255, 255);
};

// A libjpeg-turbo compressor writing rows in order with the settings of Qt's JPEG writer
// (baseline, 4:2:0, standard Huffman tables, the JFIF density in the unit Qt picks), so its
// bytes equal QImageWriter's for the same pixels.
class JpegWriter {
public:
    ~JpegWriter();
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    // restart_interval is in MCUs (16 × 16 pixels, 8 × 8 in 4:4:4); 0 writes no restart markers.
    [[nodiscard]] static Result<std::unique_ptr<JpegWriter>> start(
        QSize size, JpegInput input, const JpegSettings& settings, int restart_interval = 0);
    // Compresses the next rows.size() rows, each width pixels of the input layout.
    [[nodiscard]] Status write_rows(std::span<const std::uint8_t* const> rows);
    // The whole file once every row is written.
    [[nodiscard]] Result<QByteArray> finish();

    struct State;

private:
    explicit JpegWriter(std::unique_ptr<State> state);
    Status failure() const;

    std::unique_ptr<State> state_;
};

// The row layout a picture's format is written from, converting exotic formats once to RGB888
// (or, with alpha, to RGBA8888). The converted copy (when one is needed) is returned in holder.
[[nodiscard]] Result<JpegInput> jpeg_input_for(const QImage& picture, QImage& holder);

// Encodes a whole picture, its transparent pixels flattened onto the settings' background. With parallel, a picture of
// a megapixel or more is cut into bands of whole restart intervals, compressed on all cores and joined into one
// baseline file: the same pixels as a one-thread encode, the same bytes whatever the worker count.
[[nodiscard]] Result<QByteArray> encode_jpeg(const QImage& picture, const JpegSettings& settings, bool parallel);

} // namespace quillora
