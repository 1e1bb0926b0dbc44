#include "cli/publish.h"

#include "export/encode.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    QString qt_path(const fs::path& path) { return QFile::decodeName(path.c_str()); }

    const std::string kExists = "the file already exists (use --overwrite to replace it)";

    // Moves from over to, failing if to exists; where the file system cannot rename that way,
    // a hard link does the same atomically.
    Status rename_no_replace(const fs::path& from, const fs::path& to)
    {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return success();
        int error = errno;
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
            if (::link(from.c_str(), to.c_str()) == 0) {
                ::unlink(from.c_str());
                return success();
            }
            error = errno;
        }
        return Error { error == EEXIST ? kExists : std::strerror(error) };
    }

} // namespace

Status publish_file(const fs::path& path, const QByteArray& bytes, Existing existing)
{
    if (existing == Existing::Replace)
        return write_file_atomically(qt_path(path), bytes);

    // Written complete under a hidden name beside the target, then moved into place.
    static std::atomic<unsigned> serial { 0 };
    fs::path staging = path;
    std::string name(1, '.');
    name.append(path.filename().string()).append(".quillora-").append(std::to_string(::getpid()));
    name.append("-").append(std::to_string(serial.fetch_add(1)));
    staging.replace_filename(name);
    if (const Status written = write_file_atomically(qt_path(staging), bytes); !written)
        return written;
    const Status moved = rename_no_replace(staging, path);
    if (!moved)
        ::unlink(staging.c_str());
    return moved;
}

} // namespace quillora
