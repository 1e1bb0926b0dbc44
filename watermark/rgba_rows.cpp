#include "watermark/rgba_rows.h"

#include "base/parallel.h"
#include "base/picture_memory.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace quillora {

namespace {

    // The straight 32-bit formats whose rows row_to_rgba rewrites in place.
    bool converts_rows_in_place(QImage::Format format)
    {
        return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 || format == QImage::Format_RGBX8888;
    }

    // Writes one row of such a format, read from `from` (the row itself, or the same row of
    // shared pixels), as straight RGBA8888 (RGB32 and RGBX8888 become opaque).
    void row_to_rgba(const std::uint8_t* from, std::span<std::uint8_t> row, QImage::Format format)
    {
        std::uint8_t* pixel = row.data();
        const std::size_t width = row.size() / 4;
        if (format == QImage::Format_RGBX8888) {
            if (from != pixel)
                std::memcpy(pixel, from, row.size());
            for (std::size_t x = 0; x < width; ++x)
                pixel[4 * x + 3] = 255;
            return;
        }
        // 0xAARRGGBB in native order; RGB32 promises alpha 0xff, but make sure of it.
        const QRgb opaque = format == QImage::Format_RGB32 ? 0xff000000u : 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Bytes B G R A become R G B A: swap the outer channels of each word (vectorises).
            for (std::size_t x = 0; x < width; ++x) {
                std::uint32_t v;
                std::memcpy(&v, from + 4 * x, sizeof v);
                v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16) | opaque;
                std::memcpy(pixel + 4 * x, &v, sizeof v);
            }
            return;
        }
        for (std::size_t x = 0; x < width; ++x, pixel += 4, from += 4) {
            QRgb argb;
            std::memcpy(&argb, from, sizeof argb);
            argb |= opaque;
            pixel[0] = static_cast<std::uint8_t>(qRed(argb));
            pixel[1] = static_cast<std::uint8_t>(qGreen(argb));
            pixel[2] = static_cast<std::uint8_t>(qBlue(argb));
            pixel[3] = static_cast<std::uint8_t>(qAlpha(argb));
        }
    }

} // namespace

RgbaRows::RgbaRows(QImage& picture)
    : picture_(picture)
    , format_(picture.format())
    , convert_rows_(converts_rows_in_place(format_))
{
    if (format_ != QImage::Format_RGBA8888 && !convert_rows_) {
        auto converted = converted_picture(picture_, QImage::Format_RGBA8888);
        if (!converted)
            throw std::bad_alloc();
        picture_ = std::move(*converted);
    }
    if (picture_.isNull())
        throw std::bad_alloc();
    if (convert_rows_ && !picture_.isDetached()) {
        // Detaching would copy the whole picture on this thread before the pass; the pass's
        // workers copy it instead, a row at a time, as they convert it.
        auto fresh = new_picture_like(picture_, format_);
        if (!fresh)
            throw std::bad_alloc();
        shared_ = std::exchange(picture_, std::move(*fresh));
        from_ = shared_.constBits();
        from_stride_ = static_cast<std::size_t>(shared_.bytesPerLine());
    }
    bits_ = picture_.bits(); // detaches once here, not in every worker
    if (bits_ == nullptr)
        throw std::bad_alloc();
    stride_ = static_cast<std::size_t>(picture_.bytesPerLine());
    row_bytes_ = static_cast<std::size_t>(picture_.width()) * 4;
}

std::span<std::uint8_t> RgbaRows::row(int y) const
{
    const std::span<std::uint8_t> row { bits_ + static_cast<std::size_t>(y) * stride_, row_bytes_ };
    if (convert_rows_)
        row_to_rgba(from_ != nullptr ? from_ + static_cast<std::size_t>(y) * from_stride_ : row.data(), row, format_);
    return row;
}

void RgbaRows::finish()
{
    if (convert_rows_)
        picture_.reinterpretAsFormat(QImage::Format_RGBA8888);
}

QImage to_straight_rgba(QImage picture)
{
    if (picture.isNull() || picture.format() == QImage::Format_RGBA8888)
        return picture;
    try {
        // The 32-bit formats are rewritten where they stand: a decoded photo is never copied.
        RgbaRows rows(picture);
        if (rows.converts_rows())
            parallel_for(picture.height(), [&](int begin, int end) {
                for (int y = begin; y < end; ++y)
                    static_cast<void>(rows.row(y));
            });
        rows.finish();
    } catch (const std::bad_alloc&) {
        return {};
    }
    return picture;
}

} // namespace quillora
