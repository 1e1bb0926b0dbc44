#pragma once

#include <QImage>

#include <optional>

namespace quillora {

// Where a format keeps its red, green and blue bytes in a pixel of `bytes` bytes; grey has one.
struct PixelChannels {
    int bytes = 4;
    int r = 0;
    int g = 1;
    int b = 2;
};

// The formats the invisible mark reads and writes in place; others are converted first.
[[nodiscard]] inline std::optional<PixelChannels> pixel_channels(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
        return PixelChannels { 4, 0, 1, 2 };
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
            return PixelChannels { 4, 2, 1, 0 };
        else
            return PixelChannels { 4, 1, 2, 3 };
    case QImage::Format_RGB888:
        return PixelChannels { 3, 0, 1, 2 };
    case QImage::Format_Grayscale8:
        return PixelChannels { 1, 0, 0, 0 };
    default:
        return std::nullopt;
    }
}

// The luminance of one pixel in grey levels (BT.601 weights in eighths of a level's 256ths).
[[nodiscard]] inline int pixel_luma(const uchar* pixel, const PixelChannels& c)
{
    return c.bytes == 1 ? pixel[0] : (77 * pixel[c.r] + 150 * pixel[c.g] + 29 * pixel[c.b] + 128) >> 8;
}

} // namespace quillora
