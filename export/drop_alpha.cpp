/*
 * Brings pictures to the 8-bit rows the encoders read: RGB888 with alpha dropped, or straight
 * RGBA8888. Common formats are copied row by row through parallel_for and the rest go through Qt's
 * conversion. eight_bit_rows chooses between the two by the picture's alpha channel, while
 * flatten_rgba_row works alone on one run of pixels, blending them over a background.
 */
#include "export/drop_alpha.h"

#include "base/parallel.h"

#include <QColorSpace>

#include <cstring>

namespace quillora {

namespace {
    // Null when the memory cannot be had.
    QImage blank_like(const QImage& picture)
    {
        // Only size and resolution are taken over, which leaves colour space and text keys behind.
        // The pixels are uninitialised, so the caller has to fill each row.
        QImage out(picture.size(), QImage::Format_RGB888);
        if (out.isNull())
            return out;
        out.setDotsPerMeterX(picture.dotsPerMeterX());
        out.setDotsPerMeterY(picture.dotsPerMeterY());
        return out;
    }
} // namespace

QImage rgb_without_alpha(const QImage& picture)
{
    if (picture.isNull())
        return {};
    const int width = picture.width();
    switch (picture.format()) {
    case QImage::Format_RGB888: {
        // With no colour space to shed, the picture itself is returned and shares its pixels.
        if (!picture.colorSpace().isValid())
            return picture;
        QImage out = blank_like(picture);
        if (out.isNull())
            return {};
        parallel_for(picture.height(), [&](int begin, int end) {
            // Rows are copied one at a time as the two strides may differ, for instance when the
            // source wraps outside memory.
            for (int y = begin; y < end; ++y)
                std::memcpy(out.scanLine(y), picture.constScanLine(y), static_cast<std::size_t>(width) * 3);
        });
        return out;
    }
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888: {
        // Copy the three colour bytes ourselves: Qt's paths through premultiplied or
        // RGB32 forms would lose or blend the colour of transparent pixels.
        QImage out = blank_like(picture);
        if (out.isNull())
            return {};
        parallel_for(picture.height(), [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const uchar* from = picture.constScanLine(y);
                uchar* to = out.scanLine(y);
                for (int x = 0; x < width; ++x, from += 4, to += 3) {
                    to[0] = from[0];
                    to[1] = from[1];
                    to[2] = from[2];
                }
            }
        });
        return out;
    }
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32: {
        QImage out = blank_like(picture);
        if (out.isNull())
            return {};
        parallel_for(picture.height(), [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                // A QRgb is one 32-bit number, so the channels are taken by value and come out
                // right in either byte order; its alpha is ignored.
                const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
                uchar* to = out.scanLine(y);
                for (int x = 0; x < width; ++x, to += 3) {
                    to[0] = static_cast<uchar>(qRed(from[x]));
                    to[1] = static_cast<uchar>(qGreen(from[x]));
                    to[2] = static_cast<uchar>(qBlue(from[x]));
                }
            }
        });
        return out;
    }
    default: {
        // Grey, palette, 16-bit and the rest: Qt's own conversion to RGB888 keeps the stored
        // colour of straight formats (the tests hold it to that).
        QImage out = picture.convertToFormat(QImage::Format_RGB888);
        if (!out.isNull())
            out.setColorSpace(QColorSpace());
        return out;
    }
    }
}

void flatten_rgba_row(std::span<const std::uint8_t> from, std::uint8_t* to, QRgb background)
{
    const int back[3] = { qRed(background), qGreen(background), qBlue(background) };
    // Bytes after the last whole pixel are not written. Channel 200 at alpha 128 over 255 gives
    // (25600 + 32385 + 127) / 255 = 227; at alpha 0 the result is exactly the background.
    for (std::size_t i = 0; i + 4 <= from.size(); i += 4) {
        const int a = from[i + 3];
        if (a == 255) {
            std::memcpy(to + i, from.data() + i, 4);
            continue;
        }
        for (int c = 0; c < 3; ++c)
            to[i + std::size_t(c)]
                = static_cast<std::uint8_t>((from[i + std::size_t(c)] * a + back[c] * (255 - a) + 127) / 255);
        to[i + 3] = 255;
    }
}

QImage eight_bit_rows(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return rgb_without_alpha(picture);
    // Already straight, so it is handed back sharing its pixels; unlike the RGB path it keeps its
    // colour space.
    if (picture.format() == QImage::Format_RGBA8888)
        return picture;
    return picture.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace quillora
