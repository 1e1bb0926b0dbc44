#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillora {

// The picture as straight RGBA8888, converted in place when the format allows; a null picture
// when memory runs out.
[[nodiscard]] QImage to_straight_rgba(QImage picture);

// One pass over a picture's rows that leaves it straight RGBA8888. The straight 32-bit formats
// (RGB32, ARGB32, RGBX8888) are rewritten row by row as the pass reaches each row, so the pixels
// are read once; any other format is converted whole before the pass. A picture whose pixels
// are shared (the window's kept source) gets fresh pixels, each row copied as it is converted.
//
//     RgbaRows rows(picture);            // converts or detaches; throws std::bad_alloc
//     parallel_for(height, ... rows.row(y) ...);
//     rows.finish();                     // the picture now says RGBA8888
class RgbaRows {
public:
    // Throws std::bad_alloc when the picture's pixels cannot be had (a null picture included).
    explicit RgbaRows(QImage& picture);
    RgbaRows(const RgbaRows&) = delete;
    RgbaRows& operator=(const RgbaRows&) = delete;

    // Row y as straight RGBA8888 (width × 4 bytes). Call it once per row: it converts the row
    // where it stands. Safe from several threads on different rows.
    [[nodiscard]] std::span<std::uint8_t> row(int y) const;

    // Whether row() converts anything (else the picture was RGBA8888 or converted whole).
    [[nodiscard]] bool converts_rows() const { return convert_rows_; }

    // Once every row has been through row(): the picture takes the RGBA8888 format.
    void finish();

private:
    QImage& picture_;
    QImage::Format format_;
    bool convert_rows_ = false;
    QImage shared_; // the shared pixels the rows are read from, if any
    const std::uint8_t* from_ = nullptr;
    std::size_t from_stride_ = 0;
    std::uint8_t* bits_ = nullptr;
    std::size_t stride_ = 0;
    std::size_t row_bytes_ = 0;
};

} // namespace quillora
