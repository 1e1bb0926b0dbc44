#include "export/atomic_write.h"

#include "base/unique_fd.h"

#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

    constexpr std::string_view kStagingMark = ".quillora-";

    std::string system_reason(int error) { return std::strerror(error); }

    // ".NAME.quillora-PID-N": hidden, beside the target, and telling which process made it.
    std::string staging_name(const std::string& name)
    {
        static std::atomic<unsigned> serial { 0 };
        return "." + name + std::string(kStagingMark) + std::to_string(::getpid()) + "-"
            + std::to_string(serial.fetch_add(1));
    }

    // The process id in a staging name, or 0 when the name is not one of ours.
    pid_t staging_owner(std::string_view name)
    {
        if (name.size() < 2 || name.front() != '.')
            return 0;
        const auto mark = name.rfind(kStagingMark);
        if (mark == std::string_view::npos || mark < 2)
            return 0;
        const std::string_view tail = name.substr(mark + kStagingMark.size());
        const auto dash = tail.find('-');
        if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size() || dash > 9)
            return 0;
        const auto digits = [](std::string_view text) {
            return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!digits(tail.substr(0, dash)) || !digits(tail.substr(dash + 1)))
            return 0;
        return static_cast<pid_t>(std::stol(std::string(tail.substr(0, dash))));
    }

    // Whether the process that named a staging file has exited. One that exited but was not
    // reaped (its parent gone, and a container's first process that reaps nothing) still
    // answers kill(); /proc shows it as a zombie with one thread, and it never writes again.
    bool process_gone(pid_t pid)
    {
        if (::kill(pid, 0) != 0)
            return errno == ESRCH;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        const std::string text { std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>() };
        // The command name in parentheses may hold spaces; the fields after it are plain.
        const auto name_end = text.rfind(')');
        if (name_end == std::string::npos)
            return false;
        std::istringstream fields(text.substr(name_end + 1));
        std::string state, field;
        fields >> state;
        // The thread count is the 18th field after the state: a leader that ended while its
        // threads run is a zombie too.
        for (int i = 0; i < 17 && fields >> field; ++i) { }
        return (state == "Z" || state == "X") && field == "1";
    }

    Status write_all(int fd, const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t now = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
            if (now < 0 && errno == EINTR)
                continue;
            if (now <= 0)
                return Error { now < 0 ? system_reason(errno)
                                       : std::string("the file could not be written completely") };
            done += now;
        }
        if (::fsync(fd) != 0)
            return Error { system_reason(errno) };
        return success();
    }

    // Moves from over to inside folder, failing if to exists; where the file system cannot
    // rename that way, a hard link does the same atomically.
    Status rename_no_replace(int folder, const std::string& from, const std::string& to)
    {
        if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
            return success();
        int error = errno;
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
            if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
                ::unlinkat(folder, from.c_str(), 0);
                return success();
            }
            error = errno;
        }
        if (error == EEXIST)
            return Error { "the file already exists", ErrorKind::FileExists };
        return Error { system_reason(error) };
    }

} // namespace

Status publish_file_at(int folder, const fs::path& name, const QByteArray& bytes, Existing existing)
{
    const std::string target = name.string();
    const std::string staging = staging_name(target);
    UniqueFd file(::openat(folder, staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid())
        return Error { system_reason(errno) };
    // A replaced file keeps its permissions, as a save over it does; a link is not followed.
    struct stat before { };
    if (existing == Existing::Replace && ::fstatat(folder, target.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(before.st_mode))
        (void)::fchmod(file.get(), before.st_mode & 07777);
    Status done = write_all(file.get(), bytes);
    if (!file.close() && done)
        done = Error { system_reason(errno) };
    if (done) {
        if (existing == Existing::Keep)
            done = rename_no_replace(folder, staging, target);
        else if (::renameat(folder, staging.c_str(), folder, target.c_str()) != 0)
            done = Error { system_reason(errno) };
    }
    if (!done)
        ::unlinkat(folder, staging.c_str(), 0);
    return done;
}

Status publish_file(const fs::path& path, const QByteArray& bytes, Existing existing)
{
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return Error { system_reason(errno) };
    return publish_file_at(folder.get(), path.filename(), bytes, existing);
}

int remove_stale_staging(int folder)
{
    const int listing = ::dup(folder);
    if (listing < 0)
        return 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
    if (!dir) {
        ::close(listing);
        return 0;
    }
    ::rewinddir(dir.get());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const pid_t owner = staging_owner(entry->d_name);
        if (owner <= 0 || owner == ::getpid())
            continue;
        // Only a process that has ended leaves its staging file for good.
        if (!process_gone(owner))
            continue;
        removed += ::unlinkat(folder, entry->d_name, 0) == 0 ? 1 : 0;
    }
    return removed;
}

} // namespace quillora
