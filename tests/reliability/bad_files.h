#pragma once

// Hostile picture files made in code: headers claiming sizes far beyond the limit, a real
// deflate bomb, and small files damaged in the ways downloads and disks damage them.

#include "picture/fixtures.h"

#include <QByteArray>

#include <cstdint>

namespace quillora::testing {

// A GIF of one frame whose screen and frame claim width × height, with a few bytes of data.
inline QByteArray gif_claiming(unsigned width, unsigned height)
{
    QByteArray gif = gif_frames(8, 6, { 1 });
    const auto put = [&gif](qsizetype at, unsigned value) {
        gif[at] = char(value & 0xff);
        gif[at + 1] = char(value >> 8);
    };
    put(6, width); // logical screen
    put(8, height);
    const qsizetype frame = gif.indexOf(char(0x2c), 13); // after the four-colour palette
    put(frame + 5, width);
    put(frame + 7, height);
    return gif;
}

// An uncompressed grey TIFF whose directory claims width × height, with one short strip.
inline QByteArray tiff_claiming(std::uint32_t width, std::uint32_t height)
{
    QByteArray out("II*\0", 4);
    append_u32_le(out, 8);
    struct Entry {
        unsigned tag, type;
        std::uint32_t value;
    };
    const Entry entries[] = {
        { 256, 4, width }, // ImageWidth, LONG
        { 257, 4, height }, // ImageLength
        { 258, 3, 8 }, // BitsPerSample
        { 259, 3, 1 }, // no compression
        { 262, 3, 1 }, // black is zero
        { 273, 4, 0 }, // StripOffsets, patched below
        { 277, 3, 1 }, // SamplesPerPixel
        { 278, 4, height }, // RowsPerStrip: one strip
        { 279, 4, 64 }, // StripByteCounts: far less than it claims
    };
    append_u16_le(out, sizeof entries / sizeof entries[0]);
    qsizetype strip_offset_at = 0;
    for (const Entry& e : entries) {
        append_u16_le(out, e.tag);
        append_u16_le(out, e.type);
        append_u32_le(out, 1);
        if (e.tag == 273)
            strip_offset_at = out.size();
        if (e.type == 3) {
            append_u16_le(out, e.value);
            append_u16_le(out, 0);
        } else {
            append_u32_le(out, e.value);
        }
    }
    append_u32_le(out, 0); // no next directory
    const auto strip = std::uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[strip_offset_at + i] = char((strip >> (8 * i)) & 0xff);
    out.append(QByteArray(64, char(0x80)));
    return out;
}

// A valid one-bit grey PNG of width × height, all black, whose pixels really are there:
// a deflate stream of zeros at the format's best ratio (about 1 MB for 40000 × 40000).
inline QByteArray png_deflate_bomb(std::uint32_t width, std::uint32_t height)
{
    const std::uint64_t raw = std::uint64_t(height) * (1 + (std::uint64_t(width) + 7) / 8); // filter byte per row

    QByteArray stream("\x78\x01", 2); // zlib header, no dictionary
    std::uint32_t bits = 0;
    int count = 0;
    const auto put_bits = [&](std::uint32_t value, int n) { // least significant bit first
        bits |= value << count;
        count += n;
        while (count >= 8) {
            stream.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    const auto put_code = [&](std::uint32_t code, int n) { // Huffman codes go most significant bit first
        std::uint32_t reversed = 0;
        for (int i = 0; i < n; ++i)
            reversed |= ((code >> i) & 1u) << (n - 1 - i);
        put_bits(reversed, n);
    };
    put_bits(1, 1); // the last block
    put_bits(1, 2); // fixed Huffman codes
    put_code(0x30, 8); // literal 0
    std::uint64_t left = raw - 1;
    for (; left >= 258; left -= 258) {
        put_code(0xc5, 8); // length 258 (code 285)
        put_code(0, 5); // distance 1
    }
    for (; left > 0; --left)
        put_code(0x30, 8);
    put_code(0, 7); // end of block
    if (count > 0)
        put_bits(0, 8 - count);
    const std::uint32_t adler = (std::uint32_t(raw % 65521) << 16) | 1u; // of zeros only
    append_u32_be(stream, adler);

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    append_u32_be(header, width);
    append_u32_be(header, height);
    header.append(char(1)); // one bit
    header.append(char(0)); // grey
    header.append(QByteArray(3, '\0'));
    append_png_chunk(out, "IHDR", header);
    append_png_chunk(out, "IDAT", stream);
    append_png_chunk(out, "IEND", {});
    return out;
}

// The JPEG with one bit flipped in every 97th byte of its compressed data.
inline QByteArray bit_flipped(QByteArray jpeg)
{
    const qsizetype scan = jpeg.indexOf(QByteArray("\xff\xda", 2));
    for (qsizetype i = scan + 20; i < jpeg.size() - 2; i += 97)
        jpeg[i] = char(jpeg[i] ^ 0x10);
    return jpeg;
}

} // namespace quillora::testing
