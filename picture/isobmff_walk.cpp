/*
 * Walks the boxes of an ISOBMFF file and refuses a box that leaves its parent or an item extent
 * that leaves the file. boxes_fit takes each box from box_at, goes into meta, iprp, ipco and dinf
 * by calling itself, and hands iloc to iloc_fits. The bytes may be only the head of the file, so
 * the real size comes separately. Where they run out before a box's first eight bytes or inside
 * iloc, the answer is true: what was not read is not held against the file.
 */
#include "picture/container_walk.h"

#include "picture/byte_view.h"

#include <optional>

namespace quillora {

namespace {

    // Offsets count from the start of the file, not of the parent. type is a view into the walked
    // bytes and owns nothing.
    struct Box {
        std::int64_t start = 0; // of the header
        std::int64_t body = 0; // after the header
        std::int64_t end = 0; // past the last byte
        QByteArrayView type;
    };

    // A number of 0, 4 or 8 bytes, as iloc sizes its fields.
    std::optional<std::uint64_t> sized(const ByteView& view, std::int64_t at, int bytes)
    {
        // A width of 0 means the field is left out and counts as 0, so it cannot fail.
        if (bytes == 0)
            return 0;
        if ((bytes != 4 && bytes != 8) || !view.has(at, bytes))
            return std::nullopt;
        if (bytes == 4)
            return view.u32(at);
        return (std::uint64_t(view.u32(at)) << 32) | view.u32(at + 4);
    }

    // The box at `at` inside a parent ending at `limit`; nothing when its length leaves the parent.
    std::optional<Box> box_at(const ByteView& view, std::int64_t at, std::int64_t limit)
    {
        // The caller has checked that eight bytes are there: four of length, then four of type.
        Box box { at, at + 8, 0, view.bytes().sliced(qsizetype(at + 4), 4) };
        std::uint64_t length = view.u32(at);
        // A length of 1 says that the real one is in the eight bytes after the type, which makes
        // the header 16 bytes long.
        if (length == 1) {
            const auto large = sized(view, at + 8, 8);
            if (!large)
                return std::nullopt;
            length = *large;
            box.body = at + 16;
        } else if (length == 0) {
            // A length of 0 means the box runs to the end of its parent.
            length = std::uint64_t(limit - at);
        }
        // The length includes the header, so 8 is an empty box and 7 is refused. This also moves
        // boxes_fit on by at least 8 bytes a turn, so its loop ends.
        if (length < std::uint64_t(box.body - at) || length > std::uint64_t(kMaxDeclaredLength)
            || std::int64_t(length) > limit - at)
            return std::nullopt;
        box.end = at + std::int64_t(length);
        return box;
    }

    // Every extent of every item stored in the file must lie inside it.
    bool iloc_fits(const ByteView& view, const Box& box, std::int64_t file_size)
    {
        std::int64_t at = box.body;
        if (!view.has(at, 8))
            return true;
        const int version = view.u8(at);
        // Each half byte gives a field width: 0x44 means 4-byte offsets and 4-byte lengths.
        const int offset_size = view.u8(at + 4) >> 4;
        const int length_size = view.u8(at + 4) & 15;
        const int base_size = view.u8(at + 5) >> 4;
        const int index_size = version >= 1 ? view.u8(at + 5) & 15 : 0;
        at += 6;
        const auto count = sized(view, at, version < 2 ? 0 : 4);
        // Versions 0 and 1 have 16-bit counts and item ids, later ones 32-bit. An unreadable count
        // becomes 0 items.
        std::uint64_t items = version < 2 ? (view.has(at, 2) ? view.u16(at) : 0) : count.value_or(0);
        at += version < 2 ? 2 : 4;
        for (std::uint64_t i = 0; i < items; ++i) {
            at += version < 2 ? 2 : 4; // item id
            int method = 0;
            if (version >= 1) {
                if (!view.has(at, 2))
                    return true;
                method = view.u16(at) & 15;
                at += 2;
            }
            at += 2; // data reference index
            const auto base = sized(view, at, base_size);
            at += base_size;
            // Tested for each item, so a huge count stops where the bytes do.
            if (!base || !view.has(at, 2))
                return true;
            const int extents = view.u16(at);
            at += 2;
            for (int e = 0; e < extents; ++e) {
                at += index_size;
                const auto offset = sized(view, at, offset_size);
                at += offset_size;
                const auto length = sized(view, at, length_size);
                at += length_size;
                if (!offset || !length)
                    return true;
                // Only method 0 counts from the start of the file. For the others just the length
                // is compared with the file size.
                const std::uint64_t start = method == 0 ? *base + *offset : 0;
                // start is tested before it is subtracted, so the difference cannot wrap. In a
                // file of 1000 bytes, an extent of 200 at 900 fails because only 100 are left.
                if (*length > std::uint64_t(kMaxDeclaredLength) || start > std::uint64_t(file_size)
                    || *length > std::uint64_t(file_size) - start)
                    return false;
            }
        }
        return true;
    }

    bool boxes_fit(const ByteView& view, std::int64_t at, std::int64_t limit, std::int64_t file_size, int depth)
    {
        while (at < limit) {
            if (!view.has(at, 8)) // the rest was not read (a head) or is a stray tail
                return true;
            const auto box = box_at(view, at, limit);
            if (!box)
                return false;
            // meta has four bytes of version and flags before its children. The depth test bounds
            // the recursion: a container nested deeper is stepped over with only its own length
            // checked.
            if (box->type == "meta" && depth < 4) {
                if (!boxes_fit(view, box->body + 4, box->end, file_size, depth + 1))
                    return false;
            } else if ((box->type == "iprp" || box->type == "ipco" || box->type == "dinf") && depth < 4) {
                if (!boxes_fit(view, box->body, box->end, file_size, depth + 1))
                    return false;
            } else if (box->type == "iloc" && !iloc_fits(view, *box, file_size)) {
                return false;
            }
            at = box->end;
        }
        return true;
    }

} // namespace

bool isobmff_lengths_fit(QByteArrayView bytes, std::int64_t file_size)
{
    return boxes_fit(ByteView(bytes, true), 0, file_size, file_size, 0);
}

} // namespace quillora
