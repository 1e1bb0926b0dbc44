#include "cli/plan.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    using FileId = std::pair<dev_t, ino_t>;

    std::optional<FileId> file_id(const fs::path& path)
    {
        struct stat info { };
        if (::stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return FileId { info.st_dev, info.st_ino };
    }

    // One spelling per location, so "out/./a.jpg" and "out/a.jpg" meet.
    fs::path normal(const fs::path& path)
    {
        std::error_code error;
        const fs::path absolute = fs::absolute(path, error);
        return (error ? path : absolute).lexically_normal();
    }

} // namespace

fs::path output_below(const fs::path& relative, ImageFormat format)
{
    fs::path name = relative.stem();
    if (name.empty() || name == "." || name == "..")
        name = relative.filename();
    name += ".";
    name += format_ending(format);
    return relative.parent_path() / name;
}

fs::path output_path(const fs::path& output_dir, const fs::path& relative, ImageFormat format)
{
    return output_dir / output_below(relative, format);
}

Plan plan_outputs(
    std::span<const InputPicture> pictures, const fs::path& output_dir, ImageFormat format, bool overwrite)
{
    Plan plan;
    std::set<FileId> input_ids;
    for (const auto& picture : pictures)
        if (const auto id = file_id(picture.path))
            input_ids.insert(*id);

    struct Claim {
        fs::path input;
        std::optional<FileId> id;
    };
    std::map<fs::path, Claim> claims; // normalised output → first input writing it

    for (const auto& picture : pictures) {
        const fs::path below = output_below(picture.relative, format);
        const fs::path output = output_dir / below;
        const fs::path key = normal(output);
        const auto id = file_id(picture.path);

        if (const auto it = claims.find(key); it != claims.end()) {
            const bool same_file = id && it->second.id && *id == *it->second.id;
            if (!same_file)
                plan.conflicts.push_back(it->second.input.string() + " and " + picture.path.string()
                    + " would both be written to " + output.string());
            continue;
        }
        claims.emplace(key, Claim { picture.path, id });

        if (const auto existing = file_id(output); existing && input_ids.contains(*existing)) {
            const bool itself = id && *existing == *id;
            if (!(itself && overwrite)) {
                plan.conflicts.push_back(output.string() + " is an input; writing " + picture.path.string()
                    + " there would replace it (choose another --output folder"
                    + (itself ? ", or give --overwrite to replace each picture by its watermarked copy)" : ")"));
                continue;
            }
            // The picture replaces itself: its own file is written, where it was found, whatever
            // way the output reached it.
            const fs::path parent = picture.path.parent_path();
            plan.pictures.push_back(
                { picture.path, output, parent.empty() ? fs::path(".") : parent, picture.path.filename() });
            continue;
        }
        plan.pictures.push_back({ picture.path, output, output_dir, below });
    }
    return plan;
}

} // namespace quillora
