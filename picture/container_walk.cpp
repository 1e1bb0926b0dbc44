#include "picture/container_walk.h"

#include "picture/byte_view.h"
#include "picture/completeness.h"
#include "picture/heif_decode.h"
#include "picture/sniff.h"
#include "picture/raw_decode.h"

#include <cstring>

namespace quillora {

namespace {

    // Whether `length` bytes declared at `at` end within the file and under the cap.
    bool fits(std::int64_t at, std::int64_t length, std::int64_t file_size)
    {
        return length >= 0 && length <= kMaxDeclaredLength && at >= 0 && at <= file_size && length <= file_size - at;
    }

    // Chunks up to the end chunk: length, type, data, CRC.
    bool png_fits(const ByteView& png, std::int64_t file_size)
    {
        std::int64_t at = 8;
        while (png.has(at, 4)) {
            const std::int64_t length = png.u32(at);
            if (!fits(at, 12 + length, file_size))
                return false;
            if (png.matches(at + 4, "IEND"))
                return true;
            at += 12 + length;
        }
        return true;
    }

    // Where the entropy-coded data that starts at `at` ends: the first marker that is not a
    // stuffed zero or a restart. The size when it runs to the end of the bytes.
    std::int64_t after_scan(const ByteView& jpeg, std::int64_t at)
    {
        const char* data = jpeg.bytes().data();
        while (at < jpeg.size()) {
            const auto* ff = static_cast<const char*>(std::memchr(data + at, 0xff, std::size_t(jpeg.size() - at)));
            if (ff == nullptr)
                return jpeg.size();
            at = ff - data;
            if (!jpeg.has(at, 2))
                return jpeg.size();
            const std::uint8_t next = jpeg.u8(at + 1);
            if (next != 0x00 && next != 0xff && (next < 0xd0 || next > 0xd7))
                return at;
            at += next == 0xff ? 1 : 2;
        }
        return at;
    }

    // Segments after the start marker, and the scans between them, up to the end marker.
    bool jpeg_fits(const ByteView& jpeg, std::int64_t file_size)
    {
        std::int64_t at = 2;
        while (jpeg.has(at, 2)) {
            if (jpeg.u8(at) != 0xff) { // stray bytes: the decoder skips them to the next marker
                ++at;
                continue;
            }
            const std::uint8_t marker = jpeg.u8(at + 1);
            if (marker == 0xff) { // fill byte
                ++at;
                continue;
            }
            if (marker == 0xd9) // end of image
                return true;
            if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) { // no length follows
                at += 2;
                continue;
            }
            if (!jpeg.has(at + 2, 2))
                return fits(at, 4, file_size);
            const std::int64_t length = jpeg.u16(at + 2);
            if (length < 2 || !fits(at + 2, length, file_size))
                return false;
            at += 2 + length;
            if (marker == 0xda) // start of scan: its data has no length
                at = after_scan(jpeg, at);
        }
        return true;
    }

    // The RIFF container and its chunks, each padded to an even size.
    bool webp_fits(const ByteView& webp, std::int64_t file_size)
    {
        if (!webp.has(0, 12))
            return true;
        const std::int64_t riff_end = 8 + std::int64_t(webp.u32(4));
        if (!fits(0, riff_end, file_size))
            return false;
        std::int64_t at = 12;
        while (at + 8 <= riff_end && webp.has(at, 8)) {
            const std::int64_t length = webp.u32(at + 4);
            if (!fits(at + 8, length, riff_end))
                return false;
            at += 8 + length + (length & 1);
        }
        return true;
    }

    // The file header's pixel offset and the information header's size.
    bool bmp_fits(const ByteView& bmp, std::int64_t file_size)
    {
        if (!bmp.has(0, 18))
            return true;
        return fits(0, bmp.u32(10), file_size) && fits(14, bmp.u32(14), file_size);
    }

} // namespace

bool declared_lengths_fit(const QByteArray& bytes, std::int64_t file_size)
{
    if (!looks_like_picture(bytes)) // "BM" or "RIFF" text is not ours to judge
        return true;
    const ByteView big(bytes, true);
    const ByteView little(bytes, false);
    switch (sniff_format(bytes)) {
    case PictureFormat::Png:
        return png_fits(big, file_size);
    case PictureFormat::Jpeg:
        return jpeg_fits(big, file_size);
    case PictureFormat::Raw:
        return !raw_is_tiff_based(bytes) || tiff_lengths_fit(bytes, file_size, true);
    case PictureFormat::Tiff:
        return tiff_lengths_fit(bytes, file_size);
    case PictureFormat::Heic:
    case PictureFormat::Avif:
        return isobmff_lengths_fit(bytes, file_size);
    case PictureFormat::Webp:
        return webp_fits(little, file_size);
    case PictureFormat::Bmp:
        return bmp_fits(little, file_size);
    case PictureFormat::Gif:
    case PictureFormat::Unknown:
        return true;
    }
    return true;
}

bool file_lengths_fit(QFile& file)
{
    const qint64 size = file.size();
    if (size <= 0)
        return true;
    const uchar* mapped = file.map(0, size);
    if (mapped == nullptr)
        return true;
    const bool fit
        = declared_lengths_fit(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size)), size);
    file.unmap(const_cast<uchar*>(mapped));
    return fit;
}

} // namespace quillora
