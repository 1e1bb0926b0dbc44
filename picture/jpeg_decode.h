#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <memory>
#include <span>

namespace quillora {

// How decoded rows are laid out: four bytes a pixel in QImage's RGB32 order (B G R X in memory
// on little-endian machines) or RGBX8888 order, or one grey byte.
enum class JpegPixels { Rgb32, Rgbx, Grey };

struct JpegHeader {
    int width = 0;
    int height = 0;
    bool grey = false; // one channel; the others decode to colour
    bool progressive = false;
    int orientation = 1; // the EXIF orientation (1 to 8) as Qt's JPEG reader finds it
    int dots_per_meter_x = 0; // 0 when the file gives no density in inches or centimetres
    int dots_per_meter_y = 0;
    std::int64_t coefficient_bytes = 0; // what libjpeg holds of a progressive file while it decodes
};

// The file's density on a decoded picture (or a band of it), as Qt's reader sets it: only when
// the file gives one.
void apply_density(QImage& image, const JpegHeader& header);

// A libjpeg-turbo decompressor over a JPEG held in memory, decoding rows in order with the
// settings of Qt's JPEG reader (accurate integer DCT, smooth upsampling, CMYK as k × c / 255),
// so its pixels equal QImageReader's. Damage is judged as the Qt road judges it: an error, or a
// warning that means missing or wrong data. Errors are the reason in plain words.
class JpegDecoder {
public:
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Reads the header. The bytes are shared, not copied, and kept while the decoder lives.
    // Colour models Qt's reader does not turn into RGB come back as an error with unsupported set.
    [[nodiscard]] static Result<std::unique_ptr<JpegDecoder>> open(
        const QByteArray& bytes, bool* unsupported = nullptr);

    [[nodiscard]] const JpegHeader& header() const { return header_; }

    // Starts the decode; a progressive file is read whole into libjpeg's coefficients here.
    [[nodiscard]] Status start(JpegPixels pixels);
    // Decodes the next rows.size() rows, each at least width × 4 bytes (width for Grey).
    [[nodiscard]] Status read_rows(std::span<std::uint8_t* const> rows);
    // Ends the decode once every row is read, failing when a warning marked the data damaged.
    [[nodiscard]] Status finish();

    struct State;

private:
    explicit JpegDecoder(std::unique_ptr<State> state);
    Status failure() const;

    std::unique_ptr<State> state_;
    JpegHeader header_;
};

} // namespace quillora
