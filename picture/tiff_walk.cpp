#include "picture/container_walk.h"

#include "picture/byte_view.h"

#include <optional>
#include <vector>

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

    // One directory and the pixel data it points to; the directories it leads on to (the next
    // one, its sub-directories, type 13 or LONG) are added to `more`.
    bool directory_fits(
        const ByteView& tiff, std::int64_t directory, std::int64_t file_size, std::vector<std::int64_t>* more)
    {
        if (directory > file_size - 2)
            return false;
        if (!tiff.has(directory, 2))
            return true;
        const std::int64_t entries = tiff.u16(directory);
        if (directory + 2 + entries * kEntrySize > file_size)
            return false;
        Entry strip_offsets, strip_counts, tile_offsets, tile_counts, sub_directories;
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
            case 330:
                sub_directories = entry;
                break;
            default:
                break;
            }
        }
        if (more != nullptr) {
            const std::int64_t next_at = directory + 2 + entries * kEntrySize;
            if (tiff.has(next_at, 4) && tiff.u32(next_at) != 0)
                more->push_back(tiff.u32(next_at));
            if (sub_directories.type == 13)
                sub_directories.type = 4;
            for (std::int64_t n = 0; n < sub_directories.count; ++n)
                if (const auto at = value(tiff, sub_directories, n))
                    more->push_back(*at);
        }
        return pieces_fit(tiff, strip_offsets, strip_counts, file_size)
            && pieces_fit(tiff, tile_offsets, tile_counts, file_size);
    }

} // namespace

// The first directory only for a picture (it is the frame we decode); for a camera's RAW file,
// whose sensor data sits in a later or a sub-directory, every directory reached.
bool tiff_lengths_fit(QByteArrayView bytes, std::int64_t file_size, bool every_directory)
{
    const ByteView tiff(bytes, bytes.size() > 0 && bytes[0] == 'M');
    if (!tiff.has(0, 8))
        return true;
    if (!every_directory)
        return directory_fits(tiff, tiff.u32(4), file_size, nullptr);
    constexpr std::size_t kMostDirectories = 32; // also ends loops of directories pointing back
    std::vector<std::int64_t> pending { tiff.u32(4) };
    for (std::size_t visited = 0; !pending.empty() && visited < kMostDirectories; ++visited) {
        const std::int64_t directory = pending.back();
        pending.pop_back();
        if (!directory_fits(tiff, directory, file_size, &pending))
            return false;
    }
    return true;
}

} // namespace quillora
