#include "picture/decode.h"

#include "base/picture_memory.h"
#include "picture/completeness.h"
#include "picture/container_walk.h"
#include "picture/decode_errors.h"
#include "picture/decode_warnings.h"
#include "picture/heif_decode.h"
#include "picture/jpeg_decode.h"
#include "picture/raw_decode.h"
#include "picture/sniff.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

namespace {

    // Qt's own limit counts bytes of the decoded picture; the widest pixel it makes from a file is
    // 8 bytes (16-bit RGBA), so a picture at our pixel cap must fit in that many bytes.
    constexpr int kAllocationLimitMb = static_cast<int>(kMaxPixels * 8 / (1024 * 1024)) + 1;

    void raise_allocation_limit()
    {
        static std::once_flag once;
        std::call_once(once, [] { QImageReader::setAllocationLimit(kAllocationLimitMb); });
    }

    // QFile words the operating system's reason ("Permission denied").
    std::string cannot_read(const QFile& file)
    {
        return "the file cannot be read: " + file.errorString().toStdString();
    }

    // The EXIF orientation applied as Qt's reader applies it: mirror and flip, then a quarter turn.
    QImage upright(QImage image, int orientation)
    {
        const bool mirror = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
        const bool flip = orientation == 3 || orientation == 4 || orientation == 5 || orientation == 8;
        const bool turn = orientation >= 5;
        if (mirror || flip)
            image = std::move(image).mirrored(mirror, flip);
        if (turn && !image.isNull())
            image = image.transformed(QTransform().rotate(90));
        return image;
    }

    // JPEG through libjpeg-turbo straight into the 4-byte layout Qt's reader gives (RGB32, or
    // Grayscale8 for grey files), without Qt's 3-byte rows. unsupported is set, and nothing else
    // is done, for colour models left to Qt.
    Result<QImage> decode_jpeg(const QByteArray& bytes, bool* unsupported)
    {
        auto opened = JpegDecoder::open(bytes, unsupported);
        if (!opened)
            return Error { opened.error() };
        JpegDecoder& decoder = **opened;
        const JpegHeader& header = decoder.header();
        const QSize size(header.width, header.height);
        if (over_limit(size))
            return Error { too_large(size) };
        QImage image(size, header.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        if (image.isNull())
            return Error { no_memory(size) };
        if (const Status started = decoder.start(header.grey ? JpegPixels::Grey : JpegPixels::Rgb32); !started)
            return Error { started.error() };
        constexpr int kRowsAtOnce = 16;
        std::array<std::uint8_t*, kRowsAtOnce> rows {};
        for (int y = 0; y < header.height; y += kRowsAtOnce) {
            const int count = std::min(kRowsAtOnce, header.height - y);
            for (int i = 0; i < count; ++i)
                rows[static_cast<std::size_t>(i)] = image.scanLine(y + i);
            if (const Status read = decoder.read_rows(std::span(rows.data(), static_cast<std::size_t>(count))); !read)
                return Error { read.error() };
        }
        if (const Status finished = decoder.finish(); !finished)
            return Error { finished.error() };
        apply_density(image, header);
        image = upright(std::move(image), header.orientation);
        if (image.isNull())
            return Error { no_memory(size) };
        return image;
    }

    constexpr qint64 kHeadBytes = qint64(1) << 20;
    // More than the largest uncompressed file at the pixel limit (16-bit RGBA) can need.
    constexpr qint64 kMaxFileBytes = qint64(2) << 30;

    std::string too_large_file(qint64 bytes)
    {
        return "the file is too large: " + std::to_string(bytes >> 20)
            + " MB, more than any picture within the limit of " + std::to_string(kMaxPixels / 1'000'000)
            + " megapixels needs";
    }

    // What the first bytes of a file already prove wrong: no format we read, or a header over
    // the size limit. Anything else needs the whole file. The header's size, where it states
    // one, goes to `size`.
    std::optional<std::string> header_problem(const QByteArray& head, qint64 file_size, QSize* size)
    {
        if (!declared_lengths_fit(head, file_size))
            return std::string(kDamagedFile);
        raise_allocation_limit();
        QByteArray data = head;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (!reader.canRead())
            return looks_like_picture(head) ? std::nullopt : std::optional<std::string>(kUnknownFormat);
        *size = reader.size();
        if (size->isValid() && over_limit(*size))
            return too_large(*size);
        return std::nullopt;
    }

    // The bytes of an open file or stream, up to the limit. A large file is judged by its first
    // bytes before all of it is read: gigabytes of something else, or a header over the limit,
    // cost one small read. The size a file states is not trusted (files under /proc state 0
    // and never end, a pipe states none), so the reads stop at the limit.
    Result<QByteArray> read_open_file(QFile& file)
    {
        if (file.size() > kMaxFileBytes)
            return Error { too_large_file(file.size()) };
        QSize declared; // named in the words when the memory runs out
        try {
            QByteArray bytes;
            while (bytes.size() < kHeadBytes) {
                const QByteArray more = file.read(kHeadBytes - bytes.size());
                if (file.error() != QFileDevice::NoError)
                    return Error { cannot_read(file) };
                if (more.isEmpty())
                    break;
                bytes += more;
            }
            if (bytes.size() == kHeadBytes) {
                // A pipe or a /proc file states no size: what the head declares past it is
                // judged once all of it is read.
                const qint64 stated = file.isSequential() || file.size() == 0
                    ? kMaxFileBytes
                    : std::max(file.size(), qint64(bytes.size()) + 1);
                if (auto problem = header_problem(bytes, stated, &declared))
                    return Error { *problem };
                bytes.reserve(std::clamp(file.size(), kHeadBytes, kMaxFileBytes) + 1);
                while (bytes.size() <= kMaxFileBytes) {
                    const QByteArray more = file.read(std::min(kHeadBytes * 16, kMaxFileBytes + 1 - bytes.size()));
                    if (file.error() != QFileDevice::NoError)
                        return Error { cannot_read(file) };
                    if (more.isEmpty())
                        break;
                    bytes += more;
                }
                if (bytes.size() > kMaxFileBytes)
                    return Error { too_large_file(bytes.size()) };
            }
            return bytes;
        } catch (const std::bad_alloc&) {
            return not_enough_memory(declared);
        }
    }

} // namespace

Result<DecodedPicture> decode_picture(const QString& path)
{
    return decode_picture_file(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

Result<QByteArray> read_picture_file(const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return Error { "the file does not exist" };
    if (S_ISDIR(info.st_mode))
        return Error { "it is a folder, not a file" };

    // A pipe or a device would block the read or never end it; O_NONBLOCK keeps the open from
    // waiting on a pipe put there since.
    if (!S_ISREG(info.st_mode))
        return Error { "it is not a regular file" };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Error { "the file cannot be read: " + std::string(std::strerror(errno)) };
    QFile file;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return Error { "it is not a regular file" };
    }
    return read_open_file(file);
}

Result<QByteArray> read_picture_stream(std::FILE* stream)
{
    QFile file;
    if (!stream || !file.open(stream, QIODevice::ReadOnly))
        return Error { "the stream cannot be read" };
    return read_open_file(file);
}

Result<DecodedPicture> decode_picture_file(const std::filesystem::path& path)
{
    const auto bytes = read_picture_file(path);
    if (!bytes)
        return Error { bytes.error() };
    return decode_picture_bytes(*bytes);
}

namespace {

    // The pixels with the metadata read from the same bytes.
    DecodedPicture with_metadata(QImage image, const QByteArray& bytes)
    {
        Warned<PictureMetadata> read = read_metadata(bytes);
        return { std::move(image), std::move(read.value), std::move(read.warnings) };
    }

    // The formats a library of their own decodes; nothing when the picture is Qt's to read (a
    // JPEG in a colour model libjpeg leaves to Qt, a TIFF LibRaw refuses, every other format).
    std::optional<Result<DecodedPicture>> decode_by_library(const QByteArray& bytes, PictureFormat format_by_content)
    {
        if (format_by_content == PictureFormat::Jpeg) {
            bool unsupported = false;
            auto image = decode_jpeg(bytes, &unsupported);
            if (!unsupported) {
                if (!image)
                    return Error { image.error() };
                DecodedPicture picture = with_metadata(std::move(*image), bytes);
                if (!picture.metadata.icc.isEmpty())
                    picture.image.setColorSpace(QColorSpace::fromIccProfile(picture.metadata.icc));
                return picture;
            }
        }

        // HEIC and AVIF: libheif applies the irot/imir transforms, so the EXIF orientation is not applied again.
        if (format_by_content == PictureFormat::Heic || format_by_content == PictureFormat::Avif) {
            auto heif = decode_heif(bytes);
            if (!heif)
                return Error { heif.error() };
            DecodedPicture picture;
            picture.image = std::move(heif->image);
            picture.metadata = std::move(heif->metadata);
            if (!picture.metadata.icc.isEmpty())
                picture.image.setColorSpace(QColorSpace::fromIccProfile(picture.metadata.icc));
            return picture;
        }

        // A camera's RAW file, developed; LibRaw's refusal of a plain TIFF leaves it to Qt. Its EXIF
        // describes the shot; the developed pixels are sRGB, whatever profile the file carries.
        if (format_by_content == PictureFormat::Raw) {
            bool unsupported = false;
            auto developed = develop_raw(bytes, &unsupported);
            if (!unsupported) {
                if (!developed)
                    return Error { developed.error() };
                DecodedPicture picture = with_metadata(std::move(*developed), bytes);
                picture.metadata.icc.clear();
                return picture;
            }
        }
        return std::nullopt;
    }

    // Qt's readers, with the checks they need; the header's size goes to `declared`.
    Result<DecodedPicture> decode_with_qt(const QByteArray& bytes, QSize* declared)
    {
        QByteArray data = bytes; // shared, not copied: QBuffer wants a non-const array
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);

        DecodeWarnings warnings; // collects what the plugins log on this thread from here on
        if (!reader.canRead())
            return Error { looks_like_picture(bytes) ? kDamagedFile : kUnknownFormat };
        const QByteArray format = reader.format();

        // The header's size, before any pixel memory exists.
        const QSize size = reader.size();
        *declared = size;
        if (size.isValid() && over_limit(size))
            return Error { too_large(size) };
        if (!first_frame_complete(format, bytes))
            return Error { kDamagedFile };

        // Qt's TIFF reader can return a picture whose missing strips it never wrote: without a
        // zeroed buffer to read into, those rows would be whatever the memory held before.
        QImage image;
        if (format == "tiff" && size.isValid() && reader.imageFormat() != QImage::Format_Invalid) {
            auto blank = new_picture(size, reader.imageFormat());
            if (!blank)
                return Error { blank.error() };
            image = std::move(*blank);
            image.fill(0);
        }
        if (!reader.read(&image))
            image = QImage();
        if (image.isNull()) {
            if (warnings.saw_out_of_memory())
                return not_enough_memory(size);
            if (warnings.saw_allocation_refusal())
                return Error { too_large(size) };
            return Error { kDamagedFile };
        }
        if (over_limit(image.size()))
            return Error { too_large(image.size()) };
        if (warnings.saw_damage(format))
            return Error { kDamagedFile };

        return with_metadata(std::move(image), bytes);
    }

    // The decode proper; the size, once a header has told it, goes to `declared`.
    Result<DecodedPicture> decode_bytes(const QByteArray& bytes, QSize* declared)
    {
        if (bytes.isEmpty())
            return Error { "the file is empty" };
        // Before any decoder (or exiv2, after it) allocates what the container declares.
        if (!declared_lengths_fit(bytes, bytes.size()))
            return Error { kDamagedFile };
        raise_allocation_limit();
        if (auto decoded = decode_by_library(bytes, sniff_format(bytes)))
            return std::move(*decoded);
        return decode_with_qt(bytes, declared);
    }

} // namespace

// Every allocation on the way (Qt's containers, the libraries' own) may throw where memory runs
// short; that is the picture's error, in the same words as a pixel buffer that cannot be had.
Result<DecodedPicture> decode_picture_bytes(const QByteArray& bytes)
{
    QSize declared;
    try {
        return decode_bytes(bytes, &declared);
    } catch (const std::bad_alloc&) {
        return not_enough_memory(declared);
    }
}

} // namespace quillora
