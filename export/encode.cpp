#include "export/encode.h"

#include "base/picture_memory.h"
#include "export/drop_alpha.h"
#include "export/avif_encode.h"
#include "export/jpeg_encode.h"
#include "export/webp_encode.h"
#include "metadata/embed.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>

#include <new>
#include <utility>

namespace quillora {

namespace {

    struct SaveEnding {
        const char* ending;
        ImageFormat format;
    };

    constexpr SaveEnding kSaveEndings[] = { { ".jpg", ImageFormat::Jpeg }, { ".jpeg", ImageFormat::Jpeg },
        { ".png", ImageFormat::Png }, { ".webp", ImageFormat::Webp }, { ".avif", ImageFormat::Avif },
        { ".tif", ImageFormat::Tiff }, { ".tiff", ImageFormat::Tiff } };

} // namespace

std::optional<ImageFormat> format_for_path(const QString& path)
{
    for (const auto& [ending, format] : kSaveEndings)
        if (path.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return format;
    // The endings the first versions accepted, still taken at their word.
    if (path.endsWith(QLatin1String("tagData")) || path.endsWith(QLatin1String("jpg")))
        return ImageFormat::Jpeg;
    return std::nullopt;
}

QStringList save_endings()
{
    QStringList endings;
    for (const auto& save : kSaveEndings)
        endings << QLatin1String(save.ending);
    return endings;
}

const char* format_ending(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Jpeg:
        return "jpg";
    case ImageFormat::Png:
        return "png";
    case ImageFormat::Webp:
        return "webp";
    case ImageFormat::Avif:
        return "avif";
    case ImageFormat::Tiff:
        return "tif";
    }
    return "jpg";
}

namespace {

    // PNG and TIFF keep alpha and depth; premultiplied forms become straight, exotic ones 8-bit.
    QImage png_ready(const QImage& picture)
    {
        switch (picture.format()) {
        case QImage::Format_Grayscale8:
        case QImage::Format_Grayscale16:
        case QImage::Format_RGB888:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA64:
        case QImage::Format_RGBX64:
            return picture;
        case QImage::Format_RGBA64_Premultiplied:
            return picture.convertToFormat(QImage::Format_RGBA64);
        default:
            if (picture.hasAlphaChannel())
                return picture.convertToFormat(QImage::Format_RGBA8888);
            return rgb_without_alpha(picture);
        }
    }

    // A resolution a damaged header states (negative, or past any scanner's) is written as
    // Qt's default of 72 dpi: libtiff refuses it, and JPEG's 16-bit density would wrap it.
    int usable_dots_per_meter(int dots)
    {
        constexpr int kDefault = 2835;
        constexpr int kMax = 1'000'000; // 25,400 dpi
        return dots > 0 && dots <= kMax ? dots : kDefault;
    }

    bool is_gray(const QImage& image)
    {
        return image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16;
    }

    Result<Encoded> encode_or_throw(
        const QImage& picture, const PictureMetadata& metadata, const EncodeOptions& options)
    {
        if (picture.isNull())
            return Error { "there is no picture to save" };
        // libjpeg's own limit; without this check its refusal reaches the user as "Unknown error".
        constexpr int kMaxJpegSide = 65500;
        if (options.format == ImageFormat::Jpeg && (picture.width() > kMaxJpegSide || picture.height() > kMaxJpegSide))
            return Error { "a JPEG cannot be wider or taller than " + std::to_string(kMaxJpegSide)
                + " pixels and this picture is " + std::to_string(picture.width()) + " \u00d7 "
                + std::to_string(picture.height()) + "; save it as PNG" };

        if (options.format == ImageFormat::Webp || options.format == ImageFormat::Avif) {
            Warned<PictureMetadata> kept = kept_metadata(metadata, picture.size(), options.metadata, options.recipe);
            auto bytes = options.format == ImageFormat::Webp ? encode_webp(picture, options.quality, kept.value)
                                                             : encode_avif(picture, options.quality, kept.value);
            if (!bytes)
                return Error { bytes.error() };
            return Encoded { std::move(*bytes), std::move(kept.warnings) };
        }

        // PNG takes its profile from Qt (exiv2 0.27 writes an iCCP chunk libpng rejects).
        PictureMetadata described = metadata;
        QColorSpace png_space;
        if (options.format == ImageFormat::Png && !metadata.icc.isEmpty()) {
            described.icc.clear();
            png_space = QColorSpace::fromIccProfile(metadata.icc);
        }

        QByteArray bytes;
        QSize size;
        bool gray = false;
        if (options.format == ImageFormat::Jpeg) {
            // libjpeg-turbo reads the picture's own rows, with Qt's writer settings: no RGB888 copy.
            const JpegSettings settings { options.quality, usable_dots_per_meter(picture.dotsPerMeterX()),
                usable_dots_per_meter(picture.dotsPerMeterY()), options.subsampling, options.background };
            auto encoded = encode_jpeg(picture, settings, options.parallel);
            if (!encoded)
                return Error { encoded.error() };
            bytes = std::move(*encoded);
            size = picture.size();
        } else {
            // The converted copy lives only while it is encoded: for a large picture it is the
            // biggest allocation of a save.
            const QImage converted = png_ready(picture);
            if (converted.isNull())
                return not_enough_memory(picture.size());
            size = converted.size();
            gray = is_gray(converted);
            // A bare view of the pixels: no colour space, no text keys of the source, so Qt writes
            // no profile or comment of its own; what the file says comes from the metadata alone.
            QImage pixels(converted.constBits(), converted.width(), converted.height(), converted.bytesPerLine(),
                converted.format());
            pixels.setDotsPerMeterX(usable_dots_per_meter(converted.dotsPerMeterX()));
            pixels.setDotsPerMeterY(usable_dots_per_meter(converted.dotsPerMeterY()));
            if (png_space.isValid() && !gray)
                pixels.setColorSpace(png_space);

            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            const bool tiff = options.format == ImageFormat::Tiff;
            QImageWriter writer(&buffer, tiff ? "tiff" : "png");
            if (tiff)
                writer.setCompression(1); // LZW
            if (!writer.write(pixels))
                return Error { "the picture could not be encoded: " + writer.errorString().toStdString() };
        }

        const bool profile_lost
            = options.format == ImageFormat::Png && !metadata.icc.isEmpty() && !(png_space.isValid() && !gray);
        Encoded out;
        if (profile_lost)
            out.warnings.add("colour profile left out (not an RGB matrix profile Qt can write into PNG)", "metadata: ");
        Warned<QByteArray> embedded = embed_metadata(bytes, size, gray, described, options.metadata, options.recipe);
        out.bytes = std::move(embedded.value);
        out.warnings.merge(embedded.warnings);
        return out;
    }

} // namespace

Result<Encoded> encode_picture(const QImage& picture, const PictureMetadata& metadata, const EncodeOptions& options)
{
    // Qt and exiv2 throw when a copy of the encoded bytes cannot be had.
    try {
        return encode_or_throw(picture, metadata, options);
    } catch (const std::bad_alloc&) {
        return not_enough_memory(picture.size());
    }
}

} // namespace quillora
