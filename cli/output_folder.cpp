/*
 * Walks from an output root to a folder below it through open descriptors, one name at a time, and
 * works relative to the descriptor it ends on. publish_below takes the walk with creation on and
 * hands the last folder to publish_file_at. sweep_stale_staging takes it with creation off, so it
 * makes no folders, and passes over those it cannot open.
 */
#include "cli/output_folder.h"

#include "cli/hints.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

    // Why a name below an open folder cannot be entered as a folder.
    std::string not_enterable(int folder, const fs::path& name, const fs::path& shown, int error)
    {
        struct stat info { };
        // This call may overwrite errno, so the caller passes its errno in as error.
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode))
                return shown.string()
                    + " is a symbolic link: outputs are written only into real folders below the "
                      "output folder";
            if (!S_ISDIR(info.st_mode))
                return "cannot make the folder " + shown.string() + ": a file of that name is in the way";
        }
        return "cannot open the folder " + shown.string() + ": " + std::strerror(error);
    }

} // namespace

Result<UniqueFd> open_below(const fs::path& root, const fs::path& below, bool create)
{
    UniqueFd folder(::open(root.c_str(), kFolderFlags));
    if (!folder.valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Error { "the output folder " + root.string() + " has gone" };
        return Error { "cannot open the output folder " + root.string() + ": " + std::strerror(errno) };
    }
    fs::path shown = root;
    for (const fs::path& name : below) {
        // Stops a path that could climb or restart: an absolute path yields "/" first, and "a/"
        // yields an empty last name. An empty below yields no names at all, so root itself is
        // returned.
        if (name.empty() || name == "." || name == ".." || name == "/")
            return Error { (root / below).string() + " is not below the output folder" };
        shown /= name;
        // O_NOFOLLOW guards only the last component of a path, so each call is given a single
        // name. For "a/b", a is opened from root and b from a's descriptor.
        int child = ::openat(folder.get(), name.c_str(), kFolderFlags | O_NOFOLLOW);
        if (child < 0 && errno == ENOENT && create) {
            // EEXIST is accepted because another process may make the folder after the failed
            // open. The second openat still refuses a link or a file that appeared there.
            if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return Error { "cannot make the folder " + shown.string() + ": " + std::strerror(errno) };
            child = ::openat(folder.get(), name.c_str(), kFolderFlags | O_NOFOLLOW);
        }
        if (child < 0)
            return Error { not_enterable(folder.get(), name, shown, errno) };
        folder.reset(child);
    }
    return folder;
}

Status publish_below(const fs::path& root, const fs::path& below, const QByteArray& bytes, Existing existing)
{
    auto folder = open_below(root, below.parent_path(), true);
    if (!folder)
        return Error { folder.error() };
    if (const Status written = publish_file_at(folder->get(), below.filename(), bytes, existing); !written)
        return Error { "cannot write " + (root / below).string() + ": " + with_hint(written.failure()) };
    return success();
}

void sweep_stale_staging(std::span<const PlannedPicture> pictures)
{
    // The set reduces many pictures in one folder to a single sweep of it.
    std::set<std::pair<fs::path, fs::path>> folders;
    for (const auto& picture : pictures)
        folders.emplace(picture.folder, picture.below.parent_path());
    for (const auto& [root, below] : folders)
        if (auto folder = open_below(root, below, false))
            remove_stale_staging(folder->get());
}

} // namespace quillora
