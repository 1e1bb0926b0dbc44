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

struct Discovery {
    std::vector<InputPicture> pictures;
    std::vector<InputProblem> problems;
};

// Expands the INPUTs: a file stands for itself; a folder for the files in it, with recursive
// also those of its sub-folders (the sub-folder path kept in `relative`). Hidden entries and
// symbolic links to folders are not followed inside folders, and neither is the folder `skip`
// (the output folder, so earlier results are not taken as inputs). Each folder's files come in
// name order. Every file is taken, whatever its name: pictures are recognised by content later.
[[nodiscard]] Discovery discover_inputs(
    std::span<const std::string> inputs, bool recursive, const std::filesystem::path& skip = {});

} // namespace quillora
