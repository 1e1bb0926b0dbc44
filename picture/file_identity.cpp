/*
 * Builds a file's identity from one stat call, which follows symbolic links, so a link gives its
 * target's identity.
 */
#include "picture/file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace quillora {

std::optional<FileIdentity> file_identity(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // The nanoseconds can separate two same-sized writes within one second.
    return FileIdentity { static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
        static_cast<std::int64_t>(status.st_mtim.tv_nsec) };
}

} // namespace quillora
