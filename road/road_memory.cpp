#include "road/road_memory.h"

#include "base/parallel.h"
#include "picture/decode_errors.h"
#include "road/band_pipeline.h"
#include "picture/container_walk.h"
#include "picture/heif_decode.h"
#include "picture/raw_decode.h"
#include "picture/sniff.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace quillora {

namespace {

    // Opened by its bytes: the name need not be UTF-8.
    bool open_by_name_bytes(const std::filesystem::path& path, QFile& file)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle))
            return true;
        if (fd >= 0)
            ::close(fd);
        return false;
    }

} // namespace

bool takes_banded_road(const JpegHeader& header, const EncodeOptions& encode)
{
    return header.orientation == 1 && encode.format == ImageFormat::Jpeg && !encode.parallel
        && std::int64_t(header.width) * header.height <= kMaxPixels;
}

int band_rows_for(int width)
{
    constexpr std::int64_t kBandBytes = std::int64_t(512) << 10;
    const std::int64_t rows = kBandBytes / (4 * std::max<std::int64_t>(1, width));
    return static_cast<int>(std::clamp<std::int64_t>(rows / 16 * 16, 16, 1024));
}

std::int64_t banded_road_memory(const JpegHeader& header, std::int64_t file_bytes)
{
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    // A stamped grey band is a converted copy beside its grey rows.
    const std::int64_t band = width * band_rows_for(header.width) * (header.grey ? 5 : 4);
    // The written file: a block of a quarter byte a pixel mapped at the start, of which only the
    // pages written count, doubled in place past it; a generous three eighths.
    const std::int64_t written = width * height * 3 / 8;
    // The tiled layer's rows and its turn, the single line's box, libjpeg's own rows.
    constexpr std::int64_t kFixed = std::int64_t(2) << 20;
    // As many bands as the calling thread's workers give stampers (in the batch, the job's own).
    const int stampers = stampers_for(worker_count());
    return file_bytes + (slots_for(stampers) + 1) * band + written + header.coefficient_bytes + 8 * (width + height)
        + kFixed;
}

std::int64_t picture_memory_estimate(const std::filesystem::path& path, ImageFormat output)
{
    QFile file;
    if (!open_by_name_bytes(path, file))
        return 0;
    // A reader trusts the lengths it meets on the way to the size; the decode refuses these.
    if (!file_lengths_fit(file))
        return 0;
    const std::int64_t bytes = file.size();
    const auto with_file = [&](std::int64_t picture) { return (picture + bytes) * 11 / 10; };

    // HEIC, AVIF and camera RAW: their libraries read the size from the header of the mapped
    // file, which touches only the pages the header is on.
    const QByteArray head = file.read(kRawSignatureBytes);
    const PictureFormat format_by_content = sniff_format(head);
    const bool heif = format_by_content == PictureFormat::Heic || format_by_content == PictureFormat::Avif;
    if (heif || format_by_content == PictureFormat::Raw) {
        uchar* mapped = bytes > 0 ? file.map(0, bytes) : nullptr;
        if (!mapped)
            return 0;
        const QByteArray whole = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(bytes));
        int bits = 8;
        const std::optional<QSize> size = heif ? heif_declared_size(whole, &bits) : raw_declared_size(whole);
        file.unmap(mapped);
        if (!size || size->isEmpty())
            return 0;
        const std::int64_t pixels = std::int64_t(size->width()) * size->height();
        // Measured peaks: libheif's planes, its interleaved RGB and our copy of it, twice that
        // beyond 8 bits; LibRaw's sensor copy, its four 16-bit channels, the developed RGB and
        // our 16-bit copy of it.
        if (heif)
            return with_file((bits > 8 ? 22 : 10) * pixels);
        return with_file(18 * pixels);
    }
    file.seek(0);

    QImageReader reader(&file);
    const QSize size = reader.size();
    if (!size.isValid())
        return 0;
    const std::int64_t pixels = std::int64_t(size.width()) * size.height();
    const QImage::Format format = reader.imageFormat();
    const std::int64_t depth
        = format == QImage::Format_Invalid ? 4 : std::max(1, QImage::toPixelFormat(format).bitsPerPixel() / 8);
    // Measured peaks: the file's bytes stay while it decodes; a decoded form other than 4 bytes a
    // pixel lives beside its straight RGBA copy (16-bit RGBA: 8 + 4); saving holds the RGBA
    // picture and its 3-byte copy, or for PNG and TIFF the bytes written, which for a noisy
    // picture are as many as its own. A tenth more for the encoder's and the allocator's own.
    const std::int64_t converting = depth == 4 ? 4 * pixels : (depth + 4) * pixels;
    const bool lossless = output == ImageFormat::Png || output == ImageFormat::Tiff;
    const std::int64_t saving = (lossless ? 8 : 7) * pixels;
    return with_file(std::max(converting, saving));
}

std::int64_t banded_memory_estimate(const std::filesystem::path& path, const EncodeOptions& encode)
{
    QFile file;
    if (!open_by_name_bytes(path, file))
        return 0;
    // The header with its EXIF and profile segments is nearly always within the first bytes.
    constexpr qint64 kHeadBytes = qint64(256) << 10;
    const QByteArray head = file.read(kHeadBytes);
    if (sniff_format(head) != PictureFormat::Jpeg || !declared_lengths_fit(head, file.size()))
        return 0;
    const auto decoder = JpegDecoder::open(head);
    if (!decoder || !takes_banded_road((*decoder)->header(), encode))
        return 0;
    return banded_road_memory((*decoder)->header(), file.size());
}

std::int64_t job_memory_estimate(const std::filesystem::path& path, const EncodeOptions& encode)
{
    const std::int64_t banded = banded_memory_estimate(path, encode);
    return banded > 0 ? banded : picture_memory_estimate(path, encode.format);
}

} // namespace quillora
