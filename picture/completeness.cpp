#include "picture/completeness.h"

#include "picture/sniff.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace quillora {

namespace {

    std::uint32_t u32_le(const QByteArray& bytes, qsizetype at)
    {
        return qFromLittleEndian<std::uint32_t>(bytes.constData() + at);
    }

    std::int32_t i32_le(const QByteArray& bytes, qsizetype at)
    {
        return qFromLittleEndian<std::int32_t>(bytes.constData() + at);
    }

    std::uint16_t u16_le(const QByteArray& bytes, qsizetype at)
    {
        return qFromLittleEndian<std::uint16_t>(bytes.constData() + at);
    }

    // The most pixels one byte of GIF data can stand for: a code takes at least two bits and
    // stands for at most 4096 pixels (the longest string the table can hold).
    constexpr std::int64_t kGifPixelsPerByte = 4 * 4096;

    // Walks the blocks up to the first image and past its data sub-blocks.
    bool gif_first_frame_complete(const QByteArray& bytes)
    {
        const auto size = bytes.size();
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        qsizetype at = 13;
        if (size < at)
            return false;
        if (data[10] & 0x80)
            at += 3 * (qsizetype(1) << ((data[10] & 7) + 1));
        std::int64_t data_bytes = 0;
        const auto skip_sub_blocks = [&] {
            data_bytes = 0;
            while (at < size) {
                const int length = data[at++];
                if (length == 0)
                    return true;
                at += length;
                data_bytes += length;
            }
            return false;
        };
        while (at < size) {
            const unsigned char introducer = data[at++];
            if (introducer == 0x21) { // extension: label, then sub-blocks
                ++at;
                if (!skip_sub_blocks())
                    return false;
            } else if (introducer == 0x2c) { // image descriptor
                if (at + 9 > size)
                    return false;
                const std::int64_t pixels = std::int64_t(u16_le(bytes, at + 4)) * u16_le(bytes, at + 6);
                const unsigned char flags = data[at + 8];
                at += 9;
                if (flags & 0x80)
                    at += 3 * (qsizetype(1) << ((flags & 7) + 1));
                ++at; // LZW minimum code size
                // The frame's size is allocated before its data is read; data that cannot
                // fill it marks a damaged file however well its blocks end.
                return skip_sub_blocks() && pixels <= kGifPixelsPerByte * (data_bytes + 1);
            } else {
                return true; // the trailer or something the reader will judge itself
            }
        }
        return false;
    }

    // Uncompressed rows (BI_RGB, BI_BITFIELDS) have a known size; run-length data has not.
    bool bmp_complete(const QByteArray& bytes)
    {
        if (bytes.size() < 26)
            return false;
        const std::uint32_t pixel_offset = u32_le(bytes, 10);
        const std::uint32_t header_size = u32_le(bytes, 14);
        std::int64_t width = 0;
        std::int64_t height = 0;
        int bits = 0;
        std::uint32_t compression = 0;
        if (header_size == 12) {
            width = u16_le(bytes, 18);
            height = u16_le(bytes, 20);
            bits = u16_le(bytes, 24);
        } else if (header_size >= 40 && bytes.size() >= 34) {
            width = i32_le(bytes, 18);
            height = std::abs(std::int64_t(i32_le(bytes, 22)));
            bits = u16_le(bytes, 28);
            compression = u32_le(bytes, 30);
        } else {
            return true;
        }
        if (compression != 0 && compression != 3)
            return true;
        if (width <= 0 || bits <= 0 || bits > 64)
            return true; // the reader judges headers like these
        // Divide rather than multiply: a hostile header's height × row size overflows.
        const std::int64_t row_bytes = (width * bits + 31) / 32 * 4;
        const std::int64_t available = std::int64_t(bytes.size()) - std::int64_t(pixel_offset);
        if (available < 0)
            return false;
        return height == 0 || row_bytes <= available / height;
    }

} // namespace

bool looks_like_picture(const QByteArray& bytes)
{
    switch (sniff_format(bytes)) {
    case PictureFormat::Unknown:
        return false;
    case PictureFormat::Jpeg: // a marker after the start of image, not two bytes alone
        return bytes.size() >= 3 && bytes[2] == '\xff';
    default:
        return true;
    }
}

bool first_frame_complete(const QByteArray& format, const QByteArray& bytes)
{
    if (format == "gif")
        return gif_first_frame_complete(bytes);
    if (format == "bmp")
        return bmp_complete(bytes);
    return true;
}

} // namespace quillora
