#include "picture/decode.h"

#include "picture/completeness.h"
#include "picture/decode_warnings.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <cstring>
#include <mutex>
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

} // namespace

Result<DecodedPicture> decode_picture(const QString& path)
{
    return decode_picture_file(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

Result<DecodedPicture> decode_picture_file(const std::filesystem::path& path)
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
    // A large file is judged by its first bytes before all of it is read: gigabytes of
    // something else, or a header over the limit, cost one small read.
    if (file.size() > kMaxFileBytes)
        return Error { "the file is too large: " + std::to_string(file.size() >> 20)
            + " MB, more than any picture within the limit of " + std::to_string(kMaxPixels / 1'000'000)
            + " megapixels needs" };
    if (file.size() > kHeadBytes) {
        const QByteArray head = file.read(kHeadBytes);
        if (file.error() != QFileDevice::NoError)
            return Error { cannot_read(file) };
        if (auto problem = header_problem(head))
            return Error { *problem };
        file.seek(0);
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return Error { cannot_read(file) };
    }
    return decode_picture_bytes(bytes);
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
        image = QImage(size, reader.imageFormat());
        if (!image.isNull())
            image.fill(0);
    }
    if (!reader.read(&image))
        image = QImage();
    if (image.isNull()) {
        if (warnings.saw_out_of_memory())
            return Error { size.isValid() ? "there is not enough memory for a picture of "
                        + std::to_string(size.width()) + " \u00d7 " + std::to_string(size.height()) + " pixels"
                                          : std::string("there is not enough memory for this picture") };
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
