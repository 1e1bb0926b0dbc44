/*
 * Reads a file's opening bytes through one descriptor, so the file whose type is checked is the
 * file read.
 */
#include "picture/file_head.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora {

QByteArray read_file_head(const std::filesystem::path& path, qsizetype bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info { };
    QByteArray head;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        head.resize(bytes);
        const ssize_t got = ::read(fd, head.data(), std::size_t(head.size()));
        // A failed read returns -1 and becomes empty; a short file shrinks the buffer.
        head.resize(got > 0 ? qsizetype(got) : 0);
    }
    ::close(fd);
    return head;
}

} // namespace quillora
