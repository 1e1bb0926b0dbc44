#include "picture/decode.h"

#include "base/picture_memory.h"
#include "picture/completeness.h"
#include "picture/decode_warnings.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>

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

    std::string too_large(QSize size)
    {
        if (!size.isValid())
            return "the picture is too large: more than the limit of " + std::to_string(kMaxPixels / 1'000'000)
                + " megapixels";
        return "the picture is too large: " + std::to_string(size.width()) + " \u00d7 " + std::to_string(size.height())
            + " pixels, more than the limit of " + std::to_string(kMaxPixels / 1'000'000) + " megapixels";
    }

    // QFile words the operating system's reason ("Permission denied").
    std::string cannot_read(const QFile& file)
    {
        return "the file cannot be read: " + file.errorString().toStdString();
    }

    bool over_limit(QSize size) { return std::int64_t(size.width()) * std::int64_t(size.height()) > kMaxPixels; }

    const std::string kDamaged = "the file is damaged or incomplete";
    const std::string kUnknown = "it is not a picture format we know";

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
    // the size limit. Anything else needs the whole file.
    std::optional<std::string> header_problem(const QByteArray& head)
    {
        raise_allocation_limit();
        QByteArray data = head;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (!reader.canRead())
            return looks_like_picture(head) ? std::nullopt : std::optional(kUnknown);
        const QSize size = reader.size();
        if (size.isValid() && over_limit(size))
            return too_large(size);
        return std::nullopt;
    }

    Result<DecodedPicture> read_and_decode(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return Error { cannot_read(file) };
        }
        // A large file is judged by its first bytes before all of it is read: gigabytes of
        // something else, or a header over the limit, cost one small read. The size a file states
        // is not trusted (files under /proc state 0 and never end), so the reads stop at the limit.
        if (file.size() > kMaxFileBytes)
            return Error { too_large_file(file.size()) };
        QByteArray bytes = file.read(kHeadBytes);
        if (file.error() != QFileDevice::NoError)
            return Error { cannot_read(file) };
        if (bytes.size() == kHeadBytes) {
            if (auto problem = header_problem(bytes))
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
        return decode_picture_bytes(bytes);
    }

} // namespace

Result<DecodedPicture> decode_picture(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return Error { "it is a folder, not a file" };
    if (!info.exists())
        return Error { "the file does not exist" };

    // A pipe or a device would block the read or never end it.
    if (!info.isFile())
        return Error { "it is not a regular file" };
    try {
        return read_and_decode(path);
    } catch (const std::bad_alloc&) {
        return not_enough_memory({});
    }
}

Result<DecodedPicture> decode_picture_bytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return Error { "the file is empty" };
    raise_allocation_limit();

    QByteArray data = bytes; // shared, not copied: QBuffer wants a non-const array
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);

    DecodeWarnings warnings; // collects what the plugins log on this thread from here on
    if (!reader.canRead())
        return Error { looks_like_picture(bytes) ? kDamaged : kUnknown };
    const QByteArray format = reader.format();

    // The header's size, before any pixel memory exists.
    const QSize size = reader.size();
    if (size.isValid() && over_limit(size))
        return Error { too_large(size) };
    if (!first_frame_complete(format, bytes))
        return Error { kDamaged };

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
        return Error { kDamaged };
    }
    if (over_limit(image.size()))
        return Error { too_large(image.size()) };
    if (warnings.saw_damage(format))
        return Error { kDamaged };

    DecodedPicture picture;
    picture.image = std::move(image);
    picture.metadata = read_metadata(bytes, &picture.metadata_warning);
    return picture;
}

} // namespace quillora
