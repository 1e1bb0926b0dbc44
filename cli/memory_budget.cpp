#include "cli/memory_budget.h"

#include "picture/container_walk.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quillora {

namespace {

    // A number from a one-line file such as memory.max; nothing for "max" or a missing file.
    std::int64_t read_number(const char* path)
    {
        std::ifstream file(path);
        std::int64_t value = 0;
        if (!(file >> value))
            return 0;
        return value;
    }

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
    // cgroup v2, as in containers: the limit less what the group already uses.
    if (const std::int64_t limit = read_number("/sys/fs/cgroup/memory.max"); limit > 0) {
        const std::int64_t left = std::max<std::int64_t>(0, limit - read_number("/sys/fs/cgroup/memory.current"));
        available = available > 0 ? std::min(available, left) : left;
    }
    return available;
}

std::int64_t picture_memory_estimate(const std::filesystem::path& path)
{
    // Opened by its bytes: the name need not be UTF-8.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    // A reader trusts the lengths it meets on the way to the size; the decode refuses these.
    if (!file_lengths_fit(file))
        return 0;
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (!size.isValid())
        return 0;
    return static_cast<std::int64_t>(size.width()) * size.height() * 10;
}

} // namespace quillora
