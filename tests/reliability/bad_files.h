#pragma once

// Hostile picture files made in code: headers claiming sizes far beyond the limit, a real
// deflate bomb, and small files damaged in the ways downloads and disks damage them.

#include "picture/fixtures.h"
#include "support/dng_fixture.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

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

// An uncompressed grey TIFF whose directory claims width × height, with one strip of 64 bytes
// that claims `strip_bytes`; with `text_bytes`, also a description of that many bytes placed
// past the file's end.
inline QByteArray tiff_claiming(
    std::uint32_t width, std::uint32_t height, std::uint32_t strip_bytes = 64, std::uint32_t text_bytes = 0)
{
    QByteArray out("II*\0", 4);
    append_u32_le(out, 8);
    struct Entry {
        unsigned tag, type;
        std::uint32_t value;
        std::uint32_t count = 1;
    };
    std::vector<Entry> entries {
        { 256, 4, width }, // ImageWidth, LONG
        { 257, 4, height }, // ImageLength
        { 258, 3, 8 }, // BitsPerSample
        { 259, 3, 1 }, // no compression
        { 262, 3, 1 }, // black is zero
    };
    if (text_bytes > 0)
        entries.push_back({ 270, 2, 0x10000, text_bytes }); // ImageDescription, ASCII
    entries.insert(entries.end(),
        {
            { 273, 4, 0 }, // StripOffsets, patched below
            { 277, 3, 1 }, // SamplesPerPixel
            { 278, 4, height }, // RowsPerStrip: one strip
            { 279, 4, strip_bytes }, // StripByteCounts
        });
    append_u16_le(out, unsigned(entries.size()));
    qsizetype strip_offset_at = 0;
    for (const Entry& e : entries) {
        append_u16_le(out, e.tag);
        append_u16_le(out, e.type);
        append_u32_le(out, e.count);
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

// Small files whose containers declare a length far beyond their end: a reader that allocates
// what is declared before it reads asks for gigabytes.

// A valid 40 × 1 16-bit grey PNG without its end chunk, then a text chunk declaring
// 0x6F2D3C42 bytes (1.8 GB) of which a dozen follow.
inline QByteArray png_text_chunk_bomb(bool before_pixels = false)
{
    QImage grey(40, 1, QImage::Format_Grayscale16);
    for (int x = 0; x < 40; ++x)
        reinterpret_cast<quint16*>(grey.scanLine(0))[x] = quint16(x * 1600);
    QByteArray out = encode(grey, "png");
    QByteArray chunk;
    append_u32_be(chunk, 0x6F2D3C42);
    chunk.append("tEXtComment\0abc", 15);
    if (before_pixels)
        return out.insert(8 + 25, chunk); // right after the header chunk
    out.chop(12); // IEND
    return out + chunk;
}

// A small JPEG whose first segment, an EXIF one, declares 65533 bytes.
inline QByteArray jpeg_app_segment_bomb()
{
    const QByteArray segment("\xff\xe1\xff\xff"
                             "Exif\0\0II*\0\x08\0\0\0",
        18);
    return encode(noise(16, 16), "jpeg").insert(2, segment);
}

// A WebP whose picture chunk declares 2 GB.
inline QByteArray webp_chunk_bomb()
{
    QByteArray out = encode(noise(16, 16), "webp");
    const auto put = [&out](qsizetype at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((value >> (8 * i)) & 0xff);
    };
    put(4, 0x7ffffff8); // RIFF size
    put(16, 0x7fffffe0); // the first chunk's
    return out;
}

// The boxes of a HEIC holding one item whose only extent declares 2 GB of the data box's 16.
inline QByteArray heif_extent_bomb()
{
    const auto box = [](const char* type, const QByteArray& body, bool full = false) {
        QByteArray out;
        append_u32_be(out, std::uint32_t(8 + (full ? 4 : 0) + body.size()));
        out.append(type, 4);
        if (full)
            out.append(4, '\0'); // version 0, no flags
        return out + body;
    };
    const QByteArray handler = box("hdlr", QByteArray(4, '\0') + "pict" + QByteArray(13, '\0'), true);
    const QByteArray primary = box("pitm", QByteArray("\0\1", 2), true);
    QByteArray infe = box("infe", QByteArray("\0\1\0\0hvc1\0", 9), true);
    infe[8] = 2; // item info entry version 2
    const QByteArray info = box("iinf", QByteArray("\0\1", 2) + infe, true);
    const QByteArray ftyp = box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    const auto locations = [&](std::uint32_t offset) {
        QByteArray body("\x44\0\0\1\0\1\0\0\0\1", 10); // 4-byte offsets and lengths, item 1, one extent
        append_u32_be(body, offset);
        append_u32_be(body, 0x7ffffff0);
        return box("iloc", body, true);
    };
    const auto meta
        = [&](std::uint32_t offset) { return box("meta", handler + primary + info + locations(offset), true); };
    const auto data_at = std::uint32_t(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(data_at) + box("mdat", QByteArray(16, '\0'));
}

// A DNG whose sensor strip declares 2 GB.
inline QByteArray dng_strip_bomb()
{
    QByteArray dng = fixture::make_dng(noise(16, 16));
    const qsizetype counts = dng.indexOf(QByteArray("\x17\x01\x04\0\1\0\0\0", 8)); // StripByteCounts, one LONG
    qToLittleEndian(std::uint32_t(0x7ffffff0), dng.data() + counts + 8);
    return dng;
}

struct LengthBomb {
    const char* file; // a name that says what it declares
    QByteArray bytes;
};

// One of each kind, for the bad-input tables, the benchmark and the fuzz seeds.
inline std::vector<LengthBomb> length_bombs()
{
    return {
        { "png-text-chunk-1.8GB.png", png_text_chunk_bomb() },
        { "png-text-chunk-1.8GB-before-pixels.png", png_text_chunk_bomb(true) },
        { "jpeg-app-segment-64KB.jpg", jpeg_app_segment_bomb() },
        { "tiff-strip-2GB.tif", tiff_claiming(8, 8, 0x7ffffff0) },
        { "tiff-entry-2GB.tif", tiff_claiming(8, 8, 64, 0x7ffffff0) },
        { "webp-chunk-2GB.webp", webp_chunk_bomb() },
        { "gif-frame-12000x12000.gif", gif_claiming(12000, 12000) },
        { "heif-extent-2GB.heic", heif_extent_bomb() },
        { "dng-strip-2GB.dng", dng_strip_bomb() },
    };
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
