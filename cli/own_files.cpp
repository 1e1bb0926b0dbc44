#include "cli/own_files.h"

#include "export/atomic_write.h"

#include <QByteArray>

#include <sys/stat.h>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    // Where a path leads, whether or not its file exists yet.
    fs::path place_of(const fs::path& path)
    {
        std::error_code error;
        fs::path place = fs::weakly_canonical(fs::absolute(path, error), error);
        return error ? path.lexically_normal() : place;
    }

    bool same_file(const fs::path& a, const struct stat& b)
    {
        struct stat status { };
        return ::stat(a.c_str(), &status) == 0 && status.st_dev == b.st_dev && status.st_ino == b.st_ino;
    }

    // Why nothing of ours may stand at path: an entry there that is not a regular file.
    std::optional<std::string> not_ours(const fs::path& path)
    {
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
            return std::nullopt;
        return S_ISLNK(status.st_mode) ? "it is a symbolic link" : "it is not a regular file";
    }

} // namespace

std::optional<std::string> clash_with_run(
    const fs::path& path, const std::vector<std::string>& inputs, const std::vector<PlannedPicture>& pictures)
{
    // Names first, one canonical path each only where the file name matches; an existing file by
    // its identity too, so another name for it (a hard link, "./") is caught.
    struct stat existing { };
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    const fs::path place = place_of(path);
    const auto meets = [&](const fs::path& other) {
        return (other.filename() == place.filename() && place_of(other) == place)
            || (exists && same_file(other, existing));
    };
    for (const std::string& input : inputs)
        if (input != "-" && meets(input))
            return "it is an INPUT of this run";
    for (const PlannedPicture& picture : pictures) {
        if (meets(picture.input))
            return "it is an input of this run";
        if (meets(picture.output))
            return "it is where this run writes a picture";
    }
    return std::nullopt;
}

Status write_own_file(const fs::path& path, const std::string& text)
{
    if (const auto problem = not_ours(path))
        return Error { *problem + ", and is left as it is" };
    return publish_file(path, QByteArray::fromStdString(text), Existing::Replace);
}

} // namespace quillora
