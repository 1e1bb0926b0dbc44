#include "cli/discover.h"

#include <algorithm>
#include <system_error>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    bool is_hidden(const fs::path& path)
    {
        const std::string name = path.filename().string();
        return !name.empty() && name.front() == '.';
    }

    bool is_skipped(const fs::path& folder, const fs::path& skip)
    {
        std::error_code error;
        return !skip.empty() && fs::equivalent(folder, skip, error);
    }

    void walk(const fs::path& folder, const fs::path& relative, bool recursive, const fs::path& skip, Discovery& found)
    {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) {
            found.problems.push_back({ folder, "cannot read the folder: " + error.message() });
            return;
        }
        std::vector<fs::directory_entry> entries;
        for (const fs::directory_iterator end; it != end; it.increment(error)) {
            if (error) {
                found.problems.push_back({ folder, "cannot read the folder: " + error.message() });
                break;
            }
            if (!is_hidden(it->path()))
                entries.push_back(*it);
        }
        std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

        for (const auto& entry : entries) {
            const fs::path child = relative / entry.path().filename();
            const bool link = entry.is_symlink(error);
            if (entry.is_directory(error)) {
                if (recursive && !link && !is_skipped(entry.path(), skip))
                    walk(entry.path(), child, recursive, skip, found);
            } else if (entry.is_regular_file(error)) {
                found.pictures.push_back({ entry.path(), child });
            } else if (link && !entry.exists(error)) {
                found.problems.push_back({ entry.path(), "broken symbolic link" });
            } else {
                found.problems.push_back({ entry.path(), "not a regular file" });
            }
        }
    }

} // namespace

Discovery discover_inputs(std::span<const std::string> inputs, bool recursive, const fs::path& skip)
{
    Discovery found;
    for (const std::string& input : inputs) {
        const fs::path path(input);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            found.problems.push_back({ path,
                error ? error.message() : std::make_error_code(std::errc::no_such_file_or_directory).message() });
        } else if (fs::is_directory(status)) {
            walk(path, {}, recursive, skip, found);
        } else if (fs::is_regular_file(status)) {
            found.pictures.push_back({ path, path.filename() });
        } else {
            found.problems.push_back({ path, "not a regular file" });
        }
    }
    return found;
}

} // namespace quillora
