#include "watermark/composite.h"

#include "base/parallel.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>

namespace quillora {

namespace {

    // White of alpha a over an opaque colour value c: c + (255 - c) × a / 255, rounded, for
    // every (a, c). Nearly every source pixel is opaque, so this table does almost all the work.
    constexpr std::array<std::uint8_t, 256 * 256> make_over_opaque()
    {
        std::array<std::uint8_t, 256 * 256> table {};
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c)
                table[a * 256 + c] = static_cast<std::uint8_t>(c + ((255 - c) * a + 127) / 255);
        return table;
    }

    constexpr auto kOverOpaque = make_over_opaque();

    // Straight-alpha over of white (alpha a > 0) onto (c, d): with den = 255 a + d (255 - a) the
    // result alpha is den / 255 and each colour (65025 a + c d (255 - a)) / den, both rounded
    // half up in exact integers. It gives the table's values at d = 255 and white at d = 0.
    inline void over_partial(std::uint8_t* pixel, unsigned a)
    {
        const unsigned d = pixel[3];
        const unsigned den = 255 * a + d * (255 - a);
        const unsigned white = 65025 * a;
        const unsigned weight = d * (255 - a);
        for (int channel = 0; channel < 3; ++channel) {
            const unsigned num = white + pixel[channel] * weight;
            pixel[channel] = static_cast<std::uint8_t>((2 * num + den) / (2 * den));
        }
        pixel[3] = static_cast<std::uint8_t>((den + 127) / 255);
    }

} // namespace

void composite_white_row(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> alpha)
{
    assert(rgba.size() >= alpha.size() * 4);
    std::uint8_t* pixel = rgba.data();
    for (std::size_t i = 0; i < alpha.size(); ++i, pixel += 4) {
        const unsigned a = alpha[i];
        if (a == 0)
            continue;
        if (pixel[3] == 255) {
            const std::uint8_t* over = kOverOpaque.data() + a * 256;
            pixel[0] = over[pixel[0]];
            pixel[1] = over[pixel[1]];
            pixel[2] = over[pixel[2]];
        } else {
            over_partial(pixel, a);
        }
    }
}

void composite_over(QImage& picture, const AlphaMask& layer)
{
    const QImage::Format format = picture.format();
    const bool convert_rows = converts_rows_in_place(format);
    if (format != QImage::Format_RGBA8888 && !convert_rows) {
        picture = to_straight_rgba(std::move(picture));
        if (picture.isNull())
            throw std::bad_alloc();
    }
    assert(picture.width() == layer.width && picture.height() == layer.height);
    if (picture.width() != layer.width || picture.height() != layer.height)
        return;
    const auto row_bytes = static_cast<std::size_t>(picture.width()) * 4;
    std::uint8_t* bits = picture.bits(); // detaches once here, not in every worker
    if (bits == nullptr)
        throw std::bad_alloc();
    const auto stride = static_cast<std::size_t>(picture.bytesPerLine());
    parallel_for(picture.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::span<std::uint8_t> row { bits + static_cast<std::size_t>(y) * stride, row_bytes };
            if (convert_rows)
                row_to_rgba(row, format);
            composite_white_row(row, layer.row(y));
        }
    });
    if (convert_rows)
        picture.reinterpretAsFormat(QImage::Format_RGBA8888);
}

bool converts_rows_in_place(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 || format == QImage::Format_RGBX8888;
}

void row_to_rgba(std::span<std::uint8_t> row, QImage::Format format)
{
    std::uint8_t* pixel = row.data();
    const std::size_t width = row.size() / 4;
    if (format == QImage::Format_RGBX8888) {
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
            std::memcpy(&v, pixel + 4 * x, sizeof v);
            v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16) | opaque;
            std::memcpy(pixel + 4 * x, &v, sizeof v);
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x, pixel += 4) {
        QRgb argb;
        std::memcpy(&argb, pixel, sizeof argb);
        argb |= opaque;
        pixel[0] = static_cast<std::uint8_t>(qRed(argb));
        pixel[1] = static_cast<std::uint8_t>(qGreen(argb));
        pixel[2] = static_cast<std::uint8_t>(qBlue(argb));
        pixel[3] = static_cast<std::uint8_t>(qAlpha(argb));
    }
}

QImage to_straight_rgba(QImage picture)
{
    if (picture.isNull() || picture.format() == QImage::Format_RGBA8888)
        return picture;
    const QImage::Format format = picture.format();
    if (converts_rows_in_place(format)) {
        // Same depth, so the pixels are rewritten where they are: a decoded photo is never copied.
        std::uint8_t* bits = picture.bits();
        if (bits == nullptr)
            return {};
        const auto row_bytes = static_cast<std::size_t>(picture.width()) * 4;
        const auto stride = static_cast<std::size_t>(picture.bytesPerLine());
        parallel_for(picture.height(), [&](int begin, int end) {
            for (int y = begin; y < end; ++y)
                row_to_rgba({ bits + static_cast<std::size_t>(y) * stride, row_bytes }, format);
        });
        picture.reinterpretAsFormat(QImage::Format_RGBA8888);
        return picture;
    }
    picture.convertTo(QImage::Format_RGBA8888);
    if (picture.format() != QImage::Format_RGBA8888)
        return {}; // the conversion could not get its memory
    return picture;
}

} // namespace quillora
