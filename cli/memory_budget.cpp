#include "cli/memory_budget.h"

#include "base/cgroup.h"
#include "cli/banded_jpeg.h"
#include "picture/container_walk.h"
#include "picture/heif_decode.h"
#include "picture/jpeg_decode.h"
#include "picture/raw_decode.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quillora {

namespace {

    std::int64_t mem_available()
    {
        std::ifstream meminfo("/proc/meminfo");
        std::string key;
        std::int64_t kib = 0;
        std::string unit;
        while (meminfo >> key >> kib >> unit)
            if (key == "MemAvailable:")
                return kib * 1024;
        return 0;
    }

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

MemoryBudget::MemoryBudget(std::int64_t bytes)
    : total_(bytes > 0 ? bytes : std::numeric_limits<std::int64_t>::max())
{
}

void MemoryBudget::acquire(std::int64_t bytes)
{
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return in_use_ == 0 || in_use_ + bytes <= total_; });
    in_use_ += bytes;
}

void MemoryBudget::release(std::int64_t bytes)
{
    {
        const std::lock_guard lock(mutex_);
        in_use_ -= bytes;
    }
    freed_.notify_all();
}

MemoryBudget::Share::Share(MemoryBudget& budget, std::int64_t bytes)
    : budget_(budget)
    , bytes_(bytes)
{
    budget_.acquire(bytes_);
}

MemoryBudget::Share::~Share() { budget_.release(bytes_); }

std::int64_t available_memory()
{
    std::int64_t available = mem_available();
    const auto least = [&available](std::int64_t left) {
        left = std::max<std::int64_t>(0, left);
        available = available > 0 ? std::min(available, left) : left;
    };
    // The process's own control group (containers, systemd units), v2 or v1, and the groups above it.
    const std::optional<std::string> groups = read_small_file("/proc/self/cgroup");
    if (const std::optional<std::string> path = groups ? cgroup_path(*groups, "memory") : std::nullopt) {
        const auto read = [](const std::string& file) -> std::optional<std::string> {
            if (auto unified = read_small_file("/sys/fs/cgroup" + file))
                return unified;
            return read_small_file(
                "/sys/fs/cgroup/memory" + file.substr(0, file.size() - 10) + "memory.limit_in_bytes");
        };
        if (const auto limit = least_along_path(*path, "memory.max", read, parse_memory_limit)) {
            const std::string own = *path + (path->ends_with('/') ? "" : "/");
            auto used = read_small_file("/sys/fs/cgroup" + own + "memory.current");
            if (!used)
                used = read_small_file("/sys/fs/cgroup/memory" + own + "memory.usage_in_bytes");
            least(*limit - (used ? parse_memory_limit(*used).value_or(0) : 0));
        }
    }
    // An address-space limit (ulimit -v) less what the process has mapped already.
    rlimit as {};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        std::ifstream statm("/proc/self/statm");
        std::int64_t pages = 0;
        statm >> pages;
        least(static_cast<std::int64_t>(as.rlim_cur) - pages * ::sysconf(_SC_PAGESIZE));
    }
    return available;
}

std::int64_t picture_memory_estimate(const std::filesystem::path& path)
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
    const bool heif = is_heif(head);
    if (heif || is_raw(head)) {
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
    // picture and its 3-byte copy. A tenth more for the encoder's and the allocator's own.
    const std::int64_t converting = depth == 4 ? 4 * pixels : (depth + 4) * pixels;
    const std::int64_t saving = 7 * pixels;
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
    if (!head.startsWith("\xff\xd8") || !declared_lengths_fit(head, file.size()))
        return 0;
    const auto decoder = JpegDecoder::open(head);
    if (!decoder || !takes_banded_road((*decoder)->header(), encode))
        return 0;
    return banded_road_memory((*decoder)->header(), file.size());
}

std::int64_t job_memory_estimate(const std::filesystem::path& path, const EncodeOptions& encode)
{
    const std::int64_t banded = banded_memory_estimate(path, encode);
    return banded > 0 ? banded : picture_memory_estimate(path);
}

} // namespace quillora
