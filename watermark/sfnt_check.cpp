/*
 * Walks a font file's header, table directory and table contents, and stops at the first thing
 * that does not hold. For a collection it first picks the face's own directory, then goes on as
 * for a single font. Each bounds check comes before the reads that rely on it, because the word
 * reader gives zeros past the end instead of failing.
 */
#include "watermark/sfnt_check.h"

#include <cstdint>
#include <cstddef>

namespace quillora {

namespace {

    constexpr std::uint32_t tag(char a, char b, char c, char d)
    {
        // Each char goes through uint8_t so that a negative one does not spread its sign bits over
        // the others; 'head' becomes 0x68656164.
        return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16)
            | (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
    }

    constexpr std::uint32_t kTrueType = 0x00010000;
    constexpr std::uint32_t kAppleTrueType = tag('t', 'r', 'u', 'e');
    constexpr std::uint32_t kOpenTypeCff = tag('O', 'T', 'T', 'O');
    constexpr std::uint32_t kCollection = tag('t', 't', 'c', 'f');
    constexpr std::uint32_t kHead = tag('h', 'e', 'a', 'd');
    constexpr std::size_t kHeadAdjustmentOffset = 8;

    // Reads a big-endian 32-bit word; bytes at or past `end` read as zero, as a table's padding does.
    std::uint32_t u32(std::span<const std::byte> d, std::size_t at, std::size_t end = SIZE_MAX)
    {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            v <<= 8;
            // In a table of 5 bytes, the second word is its last byte followed by three zeros,
            // even if another table's bytes come next.
            if (at + i < d.size() && at + i < end)
                v |= std::to_integer<std::uint32_t>(d[at + i]);
        }
        return v;
    }

    std::uint32_t u16(std::span<const std::byte> d, std::size_t at) { return u32(d, at) >> 16; }

    std::string tag_name(std::uint32_t t)
    {
        std::string s;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = static_cast<char>((t >> shift) & 0xff);
            s += (c >= 0x20 && c < 0x7f) ? c : '?';
        }
        return s;
    }

} // namespace

Status check_sfnt(std::span<const std::byte> data, int face_index)
{
    if (data.size() < 12)
        return Error { "it is too short to be a font" };
    std::size_t start = 0;
    std::uint32_t version = u32(data, 0);
    if (version == kCollection) {
        // A collection: its header, every face's offset inside the file, then the face that is loaded.
        const std::uint64_t faces = u32(data, 8);
        if (faces == 0)
            return Error { "it is a collection without fonts" };
        // Counted in 64 bits, so a huge face count cannot wrap around and pass; two faces need 20
        // bytes.
        if (12 + faces * 4 > data.size())
            return Error { "it is cut short" };
        // The 12 bytes required at every offset cover the version and table count read below for
        // the chosen face.
        for (std::uint64_t i = 0; i < faces; ++i)
            if (std::uint64_t(u32(data, static_cast<std::size_t>(12 + i * 4))) + 12 > data.size())
                return Error { "it is cut short" };
        if (face_index < 0 || std::uint64_t(face_index) >= faces)
            return Error { "it is a collection of " + std::to_string(faces)
                    + " fonts, numbered from 0; there is no font " + std::to_string(face_index),
                ErrorKind::NoSuchFace };
        start = u32(data, 12 + static_cast<std::size_t>(face_index) * 4);
        version = u32(data, start);
    } else if (face_index != 0) {
        return Error { "it holds one font, not a collection", ErrorKind::NotACollection };
    }
    if (version != kTrueType && version != kAppleTrueType && version != kOpenTypeCff)
        return Error { "it is not a TrueType font" };

    const std::size_t tables = u16(data, start + 4);
    if (tables == 0)
        return Error { "it holds no font tables" };
    const std::size_t directory = start + 12;
    // A directory record takes 16 bytes, so ten tables in a single font need 172 bytes.
    if (directory + tables * 16 > data.size())
        return Error { "it is cut short" };

    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t entry = directory + i * 16;
        const std::uint32_t name = u32(data, entry);
        const std::uint32_t expected = u32(data, entry + 4);
        // Offsets count from the start of the file, also for a face inside a collection, so start
        // is not added.
        const std::uint64_t offset = u32(data, entry + 8);
        const std::uint64_t length = u32(data, entry + 12);
        // Both were widened from 32 bits, so their sum cannot wrap.
        if (offset + length > data.size())
            return Error { "it is cut short" };
        std::uint32_t sum = 0;
        // The sum is meant to wrap modulo 2^32, as sfnt checksums do.
        for (std::uint64_t at = offset; at < offset + length; at += 4)
            sum += u32(data, static_cast<std::size_t>(at), static_cast<std::size_t>(offset + length));
        // The head table's checksum is defined with its adjustment field as zero, so that word is
        // taken out again. It lies on a word boundary of the sum, and the length test makes sure
        // the table holds it.
        if (name == kHead && length >= kHeadAdjustmentOffset + 4)
            sum -= u32(data, static_cast<std::size_t>(offset) + kHeadAdjustmentOffset);
        if (sum != expected)
            return Error { "it is damaged (its table '" + tag_name(name) + "' fails its checksum)" };
    }
    return success();
}

} // namespace quillora
