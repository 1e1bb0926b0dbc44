#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quillora {

// A file to watermark, and where its output goes below the output folder (its name still
// with the input's own ending).
struct InputPicture {
    std::filesystem::path path;
    std::filesystem::path relative;
};

// An INPUT that yields nothing to process: missing, unreadable, not a regular file.
struct InputProblem {
    std::filesystem::path path;
    std::string reason;
};

// A file found in a folder that is no picture we read: a sidecar, a thumbnail, a note.
struct SkippedFile {
    std::filesystem::path path;
    std::filesystem::path relative;
    std::string reason;
};

// Which file of a shot kept as RAW and JPEG (same stem, same folder) is taken: the JPEG (the
// camera's own rendering), the RAW, or both.
enum class Pairs { Jpeg, Raw, Both };

struct Discovery {
    std::vector<InputPicture> pictures;
    std::vector<InputProblem> problems;
    std::vector<SkippedFile> skipped;
};

// Which of the files found are taken. Patterns are matched with glob_matches_ending on the
// path relative to the INPUT folder (or as listed); files named as INPUTs are always taken.
struct Selection {
    std::vector<std::string> include; // empty: every file
    std::vector<std::string> exclude;
    bool skip_companions = false; // files in folders or lists that are no picture go to `skipped`
    Pairs pairs = Pairs::Jpeg; // the other file of a RAW+JPEG pair goes to `skipped`
    // Inputs read from a list: a relative path without ".." keeps its folders in `relative`,
    // so a list spanning many folders gives outputs in the same folders.
    std::vector<std::string> listed;
};

// Expands the INPUTs: a file stands for itself; a folder for the files in it, with recursive
// also those of its sub-folders (the sub-folder path kept in `relative`). Hidden entries and
// symbolic links to folders are not followed inside folders, and neither is the folder `skip`
// (the output folder, so earlier results are not taken as inputs). Each folder's files come in
// name order. Without skip_companions every file is taken, whatever its name: pictures are
// recognised by content later; with it a file in a folder whose name or first bytes say it is
// no picture we read is set aside before it is decoded.
[[nodiscard]] Discovery discover_inputs(std::span<const std::string> inputs, bool recursive,
    const std::filesystem::path& skip = {}, const Selection& selection = {});

} // namespace quillora
