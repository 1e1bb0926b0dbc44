/*
 * Turns the inputs, named or listed, into three lists: pictures to stamp, files set aside with a
 * reason, and problems to report. Folders are walked depth first, and each file found goes through
 * the patterns before its type or content is looked at. All steps append to one Discovery, and RAW
 * and JPEG pairs are resolved last, since the halves can be matched only when every picture is
 * known. A file reached by two inputs is entered twice.
 */
#include "cli/discover.h"

#include "cli/glob.h"
#include "picture/file_kind.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    // Applied to entries inside folders, so a hidden file or folder given as an input is still
    // taken.
    bool is_hidden(const fs::path& path)
    {
        const std::string name = path.filename().string();
        return !name.empty() && name.front() == '.';
    }

    bool is_skipped(const fs::path& folder, const fs::path& skip)
    {
        // Compares the folders themselves, not their spelling, so "out" and "./out" match. When
        // the comparison fails, as for an output folder not made yet, the answer is false and the
        // folder is walked.
        std::error_code error;
        return !skip.empty() && fs::equivalent(folder, skip, error);
    }

    bool selected(const fs::path& relative, const Selection& selection)
    {
        // The generic form has "/" between names on every platform, which the glob matcher relies
        // on.
        const std::string path = relative.generic_string();
        const auto hit = [&](const std::string& pattern) { return glob_matches_ending(pattern, path); };
        if (!selection.include.empty() && std::none_of(selection.include.begin(), selection.include.end(), hit))
            return false;
        return std::none_of(selection.exclude.begin(), selection.exclude.end(), hit);
    }

    // A shot kept as RAW and JPEG (same stem, same folder) is one shot: the half not asked for
    // is set aside, with the other named.
    void set_aside_pair_halves(Discovery& found, Pairs pairs)
    {
        // shoot/IMG_1.JPG and a RAW shoot/IMG_1.CR2 share the key shoot/IMG_1. Letter case counts,
        // and when two JPEGs share a key, emplace keeps the first.
        const auto key = [](const fs::path& path) { return (path.parent_path() / path.stem()).string(); };
        // Both maps point into found.pictures, so that vector must stay unchanged until the second
        // loop is done; this is why the results are gathered in separate vectors.
        std::map<std::string, const InputPicture*> jpegs;
        std::map<std::string, const InputPicture*> raws;
        for (const InputPicture& picture : found.pictures) {
            if (jpeg_by_name(picture.path))
                jpegs.emplace(key(picture.path), &picture);
            else if (raw_by_name(picture.path))
                raws.emplace(key(picture.path), &picture);
        }
        std::vector<InputPicture> kept;
        std::vector<SkippedFile> halves;
        for (const InputPicture& picture : found.pictures) {
            const bool raw = raw_by_name(picture.path);
            const auto& others = raw ? jpegs : raws;
            const auto other = (raw || jpeg_by_name(picture.path)) ? others.find(key(picture.path)) : others.end();
            // With Pairs::Jpeg the RAW half goes, otherwise the JPEG half. Pairs::Both would
            // therefore lose its JPEGs here, so the caller must not call for it.
            const bool set_aside = other != others.end() && raw == (pairs == Pairs::Jpeg);
            if (!set_aside) {
                kept.push_back(picture);
                continue;
            }
            const std::string taken = other->second->path.filename().string();
            halves.push_back({ picture.path, picture.relative,
                raw ? "the RAW of " + taken + ", which is taken; --pairs raw or both takes the RAW"
                    : "the JPEG of " + taken + ", which is taken; --pairs both takes the JPEG too" });
        }
        found.pictures = std::move(kept);
        found.skipped.insert(found.skipped.end(), halves.begin(), halves.end());
    }

    // Why a file found in a folder is no picture, or nothing when it should be decoded.
    std::optional<std::string> not_a_picture(const fs::path& path)
    {
        // The name decides where it can; a file is opened only when its name says nothing.
        switch (file_kind_by_name(path.filename())) {
        case FileKind::Picture:
            return std::nullopt;
        case FileKind::Companion:
            return "not a picture format this tool reads";
        case FileKind::Unknown:
            break;
        }
        QByteArray head(64, '\0');
        std::ifstream file(path, std::ios::binary);
        file.read(head.data(), head.size());
        // A file shorter than the buffer is cut to the bytes read, so padding zeros are never
        // taken for content. An empty file leaves nothing and counts as a picture.
        head.truncate(static_cast<qsizetype>(file.gcount()));
        // Unreadable is a failure to report, not a reason to look away.
        if (!file.is_open() || head.isEmpty() || reads_picture_content(head))
            return std::nullopt;
        return "not a picture format this tool reads";
    }

    // Holds references only, so it must not outlive the call that made it; results are written
    // through found even when the Walk itself is const.
    struct Walk {
        bool recursive = false;
        const fs::path& skip;
        const Selection& selection;
        Discovery& found;
    };

    void walk(const fs::path& folder, const fs::path& relative, const Walk& how)
    {
        const bool recursive = how.recursive;
        const fs::path& skip = how.skip;
        Discovery& found = how.found;
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) {
            found.problems.push_back({ folder, "cannot read the folder: " + error.message() });
            return;
        }
        // Collected first and sorted below, because the system lists a folder in no fixed order
        // and runs should agree.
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
            // For the input "shoot", the file shoot/day1/a.jpg gets the relative path day1/a.jpg,
            // as the walk of a named folder starts with an empty one.
            const fs::path child = relative / entry.path().filename();
            const bool link = entry.is_symlink(error);
            // is_directory follows links, hence the separate link test: a link to a folder ends
            // here, neither walked nor reported, which also rules out endless loops. Patterns are
            // not applied to folders, only to the files below them.
            if (entry.is_directory(error)) {
                if (recursive && !link && !is_skipped(entry.path(), skip))
                    walk(entry.path(), child, how);
            } else if (!selected(child, how.selection)) {
                continue; // left out before it is looked at, whatever it is
            } else if (entry.is_regular_file(error)) {
                if (auto reason = how.selection.skip_companions ? not_a_picture(entry.path()) : std::nullopt)
                    found.skipped.push_back({ entry.path(), child, std::move(*reason) });
                else
                    found.pictures.push_back({ entry.path(), child });
            } else if (link && !entry.exists(error)) {
                found.problems.push_back({ entry.path(), "broken symbolic link" });
            } else {
                found.problems.push_back({ entry.path(), "not a regular file" });
            }
        }
    }

    // A listed relative path as it stays below the output folder; empty when it climbs out.
    fs::path kept_folders(const fs::path& listed)
    {
        // Worked out from the text alone, without the disk: "a/../b/x.jpg" becomes "b/x.jpg" and
        // is kept, while "a/../../x.jpg" becomes "../x.jpg" and is refused.
        const fs::path normal = listed.lexically_normal();
        if (normal.is_absolute() || normal.empty() || normal == ".")
            return {};
        for (const auto& part : normal)
            if (part == "..")
                return {};
        return normal;
    }

} // namespace

Discovery discover_inputs(
    std::span<const std::string> inputs, bool recursive, const fs::path& skip, const Selection& selection)
{
    Discovery found;
    const Walk how { recursive, skip, selection, found };
    const auto take = [&](const std::string& input, bool listed) {
        const fs::path path(input);
        const fs::path kept = listed ? kept_folders(path) : fs::path();
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        // A missing input may show as an error or only as a status of not found; either way the
        // problem gets a reason.
        if (error || !fs::exists(status)) {
            found.problems.push_back({ path,
                error ? error.message() : std::make_error_code(std::errc::no_such_file_or_directory).message() });
        } else if (fs::is_directory(status)) {
            // A listed folder trip/day1 puts its own path before its files' names; a named one
            // adds nothing.
            walk(path, kept, how);
        } else if (fs::is_regular_file(status)) {
            // A listed path that is absolute or climbs out falls back to the bare file name.
            const fs::path relative = kept.empty() ? path.filename() : kept;
            if (!listed)
                found.pictures.push_back({ path, relative });
            else if (!selected(relative, selection))
                return;
            else if (auto reason = selection.skip_companions ? not_a_picture(path) : std::nullopt)
                found.skipped.push_back({ path, relative, std::move(*reason) });
            else
                found.pictures.push_back({ path, relative });
        } else {
            found.problems.push_back({ path, "not a regular file" });
        }
    };
    for (const std::string& input : inputs)
        take(input, false);
    for (const std::string& input : selection.listed)
        take(input, true);
    if (selection.pairs != Pairs::Both)
        set_aside_pair_halves(found, selection.pairs);
    return found;
}

} // namespace quillora
