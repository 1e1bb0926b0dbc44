/*
 * Names a picture's format from its first bytes through a chain of signature tests in which the
 * first match wins. TIFF-based RAW files share TIFF's signature, so the RAW test has to come
 * before the TIFF one.
 */
#include "picture/sniff.h"

#include "picture/byte_view.h"
#include "picture/heif_decode.h"
#include "picture/raw_decode.h"

namespace quillora {

namespace {

    bool bmp_signature(const ByteView& view)
    {
        if (!view.matches(0, "BM") || !view.has(0, 18))
            return false;
        // The length field takes bytes 14 to 17, which is why 18 bytes are required above.
        const std::uint32_t header_size = view.u32(14);
        return header_size == 12 || header_size == 40 || header_size == 52 || header_size == 56 || header_size == 64
            || header_size == 108 || header_size == 124;
    }

} // namespace

PictureFormat sniff_format(const QByteArray& head)
{
    const ByteView view(head, false);
    if (view.matches(0, "\xff\xd8"))
        return PictureFormat::Jpeg;
    if (is_heif(head))
        return is_avif(head) ? PictureFormat::Avif : PictureFormat::Heic;
    if (is_raw(head))
        return PictureFormat::Raw;
    if (view.matches(0, QByteArrayView("\x89PNG\r\n\x1a\n", 8)))
        return PictureFormat::Png;
    if (view.matches(0, "GIF87a") || view.matches(0, "GIF89a"))
        return PictureFormat::Gif;
    // The lengths are spelled out because both signatures contain a zero byte, where a plain
    // string would end.
    if (view.matches(0, QByteArrayView("II*\0", 4)) || view.matches(0, QByteArrayView("MM\0*", 4)))
        return PictureFormat::Tiff;
    if (view.matches(0, "RIFF") && view.matches(8, "WEBP"))
        return PictureFormat::Webp;
    if (bmp_signature(view))
        return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

} // namespace quillora
