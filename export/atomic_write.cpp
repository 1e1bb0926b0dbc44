#include "export/atomic_write.h"

#include <QFile>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quillora {

Status write_file_atomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered: Qt's buffer hides a full disk (a short write with no error set, and on
    // this Qt a commit() that reports success over a truncated file). Every write here
    // reaches the system, and writing on after a short write makes the system say why.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Error { file.errorString().toStdString() };
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 now = file.write(bytes.constData() + done, bytes.size() - done);
        if (now <= 0)
            break;
        done += now;
    }
    if (done != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const std::string reason = file.error() != QFileDevice::NoError
            ? file.errorString().toStdString()
            : std::string("the file could not be written completely");
        file.cancelWriting();
        (void)file.commit(); // discards the temporary file
        return Error { reason };
    }
    if (!file.commit())
        return Error { file.errorString().toStdString() };
    return success();
}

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
