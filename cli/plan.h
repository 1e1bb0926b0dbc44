#pragma once

#include "cli/discover.h"
#include "export/encode.h"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quillora {

struct PlannedPicture {
    std::filesystem::path input;
    std::filesystem::path output; // as shown to the user
    // Where it is written: the entry `below` beneath `folder`, no link followed below folder.
    // folder is the output folder, or the input's own folder when the picture replaces itself.
    std::filesystem::path folder;
    std::filesystem::path below;
};

// Where every picture goes, or why the run must not start.
struct Plan {
    std::vector<PlannedPicture> pictures;
    std::vector<std::string> conflicts; // empty when the run may start
};

// The output of one input below the output folder: relative with the format's ending.
[[nodiscard]] std::filesystem::path output_below(const std::filesystem::path& relative, ImageFormat format);

// The output path of one input: <output_dir>/<relative with the format's ending>.
[[nodiscard]] std::filesystem::path output_path(
    const std::filesystem::path& output_dir, const std::filesystem::path& relative, ImageFormat format);

// Names every output and refuses, before anything is written, two different inputs that would
// give the same output and an output that would replace an input (also through a symbolic or
// hard link). A picture's output may be that picture itself only when replacing was asked for
// (the picture is read whole before its file is replaced, as saving over the source does in the
// window); it is never another input. The same file named twice for the same output is
// processed once.
[[nodiscard]] Plan plan_outputs(std::span<const InputPicture> pictures, const std::filesystem::path& output_dir,
    ImageFormat format, bool overwrite = false);

} // namespace quillora
