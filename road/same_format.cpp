#include "cli/same_format.h"

#include "picture/file_head.h"
#include "picture/heif_decode.h"
#include "picture/raw_decode.h"

#include <QBuffer>
#include <QImageReader>

namespace quillora {

ImageFormat same_format(const QByteArray& head)
{
    constexpr ImageFormat kOtherwise = ImageFormat::Jpeg;
    // The decoder's order: JPEG, the HEIF family, camera RAW (TIFF-based ones included), then Qt's readers.
    if (head.startsWith("\xff\xd8"))
        return ImageFormat::Jpeg;
    if (is_heif(head))
        return is_avif(head) ? ImageFormat::Avif : kOtherwise;
    if (is_raw(head))
        return kOtherwise;
    QByteArray data = head;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader(&buffer).format();
    if (format == "png")
        return ImageFormat::Png;
    if (format == "webp")
        return ImageFormat::Webp;
    if (format == "tiff")
        return ImageFormat::Tiff;
    if (format == "jpeg")
        return ImageFormat::Jpeg;
    return kOtherwise;
}

ImageFormat same_format_of_file(const std::filesystem::path& path)
{
    return same_format(read_file_head(path, kRawSignatureBytes));
}

} // namespace quillora
