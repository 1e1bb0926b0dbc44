/*
 * Maps the format sniffed from a picture's leading bytes to the format it is written in, the file
 * variant reading just enough bytes to hand on.
 */
#include "road/same_format.h"

#include "picture/file_head.h"
#include "picture/raw_decode.h"
#include "picture/sniff.h"

namespace quillora {

ImageFormat same_format(const QByteArray& head)
{
    constexpr ImageFormat kOtherwise = ImageFormat::Jpeg;
    switch (sniff_format(head)) {
    case PictureFormat::Jpeg:
        return ImageFormat::Jpeg;
    case PictureFormat::Avif:
        return ImageFormat::Avif;
    case PictureFormat::Png:
        return ImageFormat::Png;
    case PictureFormat::Webp:
        return ImageFormat::Webp;
    case PictureFormat::Tiff:
        return ImageFormat::Tiff;
    // Formats with no case above land here, so a newly sniffed format is written as JPEG until it
    // gets one.
    default:
        return kOtherwise;
    }
}

ImageFormat same_format_of_file(const std::filesystem::path& path)
{
    return same_format(read_file_head(path, kRawSignatureBytes));
}

} // namespace quillora
