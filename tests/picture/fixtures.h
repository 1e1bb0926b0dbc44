#pragma once

// Picture files made in code for the picture tests: encoded by Qt where Qt writes the format,
// assembled byte by byte where it does not (several frames, EXIF, headers that lie).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <cstdint>
#include <vector>

namespace quillora::testing {

inline QByteArray encode(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        qFatal("cannot encode a %s fixture: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

// A picture with detail everywhere, so that a lost part cannot pass for the real one.
inline QImage noise(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_ARGB32);
    std::uint32_t state = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, qRgba(int(state >> 24), (x * 7) & 255, (y * 5) & 255, 255));
        }
    return image.convertToFormat(format);
}

inline void append_u16_le(QByteArray& out, unsigned value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

inline void append_u16_be(QByteArray& out, unsigned value)
{
    out.append(char((value >> 8) & 0xff));
    out.append(char(value & 0xff));
}

inline void append_u32_le(QByteArray& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

inline void append_u32_be(QByteArray& out, std::uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// A GIF whose frames each fill the whole picture with one entry of a four-colour palette
// (red, green, blue, white). The LZW data clears the table every two codes, so every code
// stays three bits wide.
inline QByteArray gif_frames(int width, int height, const std::vector<int>& frame_colours)
{
    QByteArray out("GIF89a");
    append_u16_le(out, unsigned(width));
    append_u16_le(out, unsigned(height));
    out.append(char(0x81)); // global table of 2^(1+1) entries
    out.append('\0');
    out.append('\0');
    out.append("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    for (int colour : frame_colours) {
        out.append("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8); // 0.1 s a frame
        out.append(char(0x2c));
        append_u16_le(out, 0);
        append_u16_le(out, 0);
        append_u16_le(out, unsigned(width));
        append_u16_le(out, unsigned(height));
        out.append('\0');
        out.append(char(2)); // minimum code size: clear 4, end 5
        std::vector<int> codes;
        for (int i = 0; i < width * height; ++i) {
            if (i % 2 == 0)
                codes.push_back(4);
            codes.push_back(colour);
        }
        codes.push_back(5);
        QByteArray data;
        unsigned bits = 0;
        int used = 0;
        for (int code : codes) {
            bits |= unsigned(code) << used;
            used += 3;
            for (; used >= 8; used -= 8, bits >>= 8)
                data.append(char(bits & 0xff));
        }
        if (used > 0)
            data.append(char(bits & 0xff));
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const qsizetype length = std::min<qsizetype>(255, data.size() - at);
            out.append(char(length));
            out.append(data.mid(at, length));
        }
        out.append('\0');
    }
    out.append(char(0x3b));
    return out;
}

// An uncompressed 8-bit grey TIFF with one page per value, all directories before the pixels.
inline QByteArray tiff_pages(int width, int height, const std::vector<int>& page_values)
{
    const int pages = int(page_values.size());
    constexpr int kEntries = 8;
    constexpr int kDirectorySize = 2 + kEntries * 12 + 4;
    const auto pixels_at = std::uint32_t(8 + pages * kDirectorySize);
    const auto page_bytes = std::uint32_t(width * height);
    QByteArray out("II*\0", 4);
    append_u32_le(out, 8);
    for (int page = 0; page < pages; ++page) {
        append_u16_le(out, kEntries);
        const auto entry = [&](unsigned tag, unsigned type, std::uint32_t value) {
            append_u16_le(out, tag);
            append_u16_le(out, type);
            append_u32_le(out, 1);
            if (type == 3) {
                append_u16_le(out, value);
                append_u16_le(out, 0);
            } else {
                append_u32_le(out, value);
            }
        };
        entry(256, 3, std::uint32_t(width));
        entry(257, 3, std::uint32_t(height));
        entry(258, 3, 8); // bits per sample
        entry(259, 3, 1); // no compression
        entry(262, 3, 1); // black is zero
        entry(273, 4, pixels_at + std::uint32_t(page) * page_bytes);
        entry(278, 3, std::uint32_t(height)); // one strip
        entry(279, 4, page_bytes);
        append_u32_le(out, page + 1 < pages ? std::uint32_t(8 + (page + 1) * kDirectorySize) : 0);
    }
    for (int value : page_values)
        out.append(QByteArray(qsizetype(page_bytes), char(value)));
    return out;
}

inline std::uint32_t crc32(const QByteArray& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void append_png_chunk(QByteArray& out, const char* type, const QByteArray& payload)
{
    append_u32_be(out, std::uint32_t(payload.size()));
    const QByteArray body = QByteArray(type, 4) + payload;
    out.append(body);
    append_u32_be(out, crc32(body));
}

// A PNG of a few dozen bytes whose header claims the given size, followed by one tiny data
// chunk: a reader trusting the header would answer it with a huge allocation.
inline QByteArray png_claiming(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    append_u32_be(header, width);
    append_u32_be(header, height);
    header.append(char(bit_depth));
    header.append(char(colour_type));
    header.append(QByteArray(3, '\0'));
    append_png_chunk(out, "IHDR", header);
    append_png_chunk(out, "IDAT", QByteArray("\x78\x9c\x63\x00\x00", 5));
    append_png_chunk(out, "IEND", {});
    return out;
}

// The JPEG with an EXIF segment carrying the orientation tag, right after the start marker.
inline QByteArray with_exif_orientation(const QByteArray& jpeg, int orientation)
{
    QByteArray tiff("MM\0\x2a", 4);
    append_u32_be(tiff, 8);
    append_u16_be(tiff, 1); // one entry
    append_u16_be(tiff, 0x0112);
    append_u16_be(tiff, 3); // SHORT
    append_u32_be(tiff, 1);
    append_u16_be(tiff, unsigned(orientation));
    append_u16_be(tiff, 0);
    append_u32_be(tiff, 0); // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    append_u16_be(segment, unsigned(payload.size() + 2));
    segment.append(payload);
    QByteArray out = jpeg;
    out.insert(2, segment);
    return out;
}

// The JPEG with its frame header rewritten to claim another size.
inline QByteArray with_jpeg_size(QByteArray jpeg, unsigned width, unsigned height)
{
    const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0)
        qFatal("no baseline frame header in the JPEG fixture");
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

} // namespace quillora::testing
