#include "picture/container_walk.h"

#include "picture/byte_view.h"

#include <optional>

namespace quillora {

namespace {

    constexpr std::int64_t kEntrySize = 12;

    // Bytes per value of each field type; 0 for types a reader skips.
    int type_size(unsigned type)
    {
        switch (type) {
        case 1: // BYTE
        case 2: // ASCII
        case 6: // SBYTE
        case 7: // UNDEFINED
            return 1;
        case 3: // SHORT
        case 8: // SSHORT
            return 2;
        case 4: // LONG
        case 9: // SLONG
        case 11: // FLOAT
        case 13: // IFD
            return 4;
        case 5: // RATIONAL
        case 10: // SRATIONAL
        case 12: // DOUBLE
            return 8;
        default:
            return 0;
        }
    }

    // One directory entry: its values sit in the entry itself when they fit in four bytes.
    struct Entry {
        unsigned type = 0;
        std::int64_t count = 0;
        std::int64_t values_at = 0; // where its values are
    };

    // The n-th value of a SHORT or LONG entry, if the bytes hold it.
    std::optional<std::int64_t> value(const ByteView& tiff, const Entry& entry, std::int64_t n)
    {
        const int size = type_size(entry.type);
        const std::int64_t at = entry.values_at + n * size;
        if ((entry.type != 3 && entry.type != 4) || !tiff.has(at, size))
            return std::nullopt;
        return entry.type == 3 ? std::int64_t(tiff.u16(at)) : std::int64_t(tiff.u32(at));
    }

    // Every piece of pixel data (strip or tile) lies inside the file.
    bool pieces_fit(const ByteView& tiff, const Entry& offsets, const Entry& counts, std::int64_t file_size)
    {
        for (std::int64_t n = 0; n < offsets.count && n < counts.count; ++n) {
            const auto offset = value(tiff, offsets, n);
            const auto count = value(tiff, counts, n);
            if (!offset || !count)
                return true; // past what was read, or of a type the reader refuses itself
            if (*offset > file_size || *count > file_size - *offset)
                return false;
        }
        return true;
    }

} // namespace

// The first directory only: it is the frame we decode.
bool tiff_lengths_fit(QByteArrayView bytes, std::int64_t file_size)
{
    const ByteView tiff(bytes, bytes.size() > 0 && bytes[0] == 'M');
    if (!tiff.has(0, 8))
        return true;
    const std::int64_t directory = tiff.u32(4);
    if (directory > file_size - 2)
        return false;
    if (!tiff.has(directory, 2))
        return true;
    const std::int64_t entries = tiff.u16(directory);
    if (directory + 2 + entries * kEntrySize > file_size)
        return false;
    Entry strip_offsets, strip_counts, tile_offsets, tile_counts;
    for (std::int64_t i = 0; i < entries; ++i) {
        const std::int64_t at = directory + 2 + i * kEntrySize;
        if (!tiff.has(at, kEntrySize))
            break;
        Entry entry { tiff.u16(at + 2), tiff.u32(at + 4), at + 8 };
        const std::int64_t total = entry.count * type_size(entry.type);
        if (total > 4) {
            entry.values_at = tiff.u32(at + 8);
            if (total > kMaxDeclaredLength || entry.values_at > file_size || total > file_size - entry.values_at)
                return false;
        }
        switch (tiff.u16(at)) {
        case 273:
            strip_offsets = entry;
            break;
        case 279:
            strip_counts = entry;
            break;
        case 324:
            tile_offsets = entry;
            break;
        case 325:
            tile_counts = entry;
            break;
        default:
            break;
        }
    }
    return pieces_fit(tiff, strip_offsets, strip_counts, file_size)
        && pieces_fit(tiff, tile_offsets, tile_counts, file_size);
}

} // namespace quillora
