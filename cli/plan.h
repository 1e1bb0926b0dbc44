#pragma once

#include "cli/discover.h"
#include "export/encode.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

struct PlannedPicture {
    std::filesystem::path input;
    std::filesystem::path output; // as shown to the user
    // Where it is written: the entry `below` beneath `folder`, no link followed below folder.
    // folder is the output folder, or the input's own folder when the picture replaces itself.
    std::filesystem::path folder;
    std::filesystem::path below;
    std::filesystem::path relative {}; // the input's path below its INPUT folder, as discovered
    // The format the output's ending names, as planned; unset: the run's one format.
    std::optional<ImageFormat> format {};
};

// Where every picture goes, or why the run must not start.
struct Plan {
    std::vector<PlannedPicture> pictures;
    std::vector<std::string> conflicts; // empty when the run may start
    int collisions = 0; // conflicts of two inputs for one output name
};

inline constexpr std::string_view kDefaultNameTemplate = "{stem}";

// Why a --name template cannot name outputs (an unknown field, a folder separator), or nothing.
// Fields: {stem} the input's name without its ending, {ext} the ending without the dot in
// lower case, {parent} the name of the input's folder, {n} the input's number in the run,
// from 1, zero-padded to the width of the count.
[[nodiscard]] std::optional<std::string> name_template_problem(std::string_view name_template);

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
// The outputs' names come from name_template (checked by name_template_problem), the ending
// from the format; {n} counts the pictures in the order given.
[[nodiscard]] Plan plan_outputs(std::span<const InputPicture> pictures, const std::filesystem::path& output_dir,
    ImageFormat format, bool overwrite = false, std::string_view name_template = kDefaultNameTemplate);
// The same with a format for each picture (formats[i] for pictures[i], as --format same finds
// them): pictures that differ only in their ending stay apart when their formats do.
[[nodiscard]] Plan plan_outputs(std::span<const InputPicture> pictures, const std::filesystem::path& output_dir,
    std::span<const ImageFormat> formats, bool overwrite = false,
    std::string_view name_template = kDefaultNameTemplate);

// A --name template under which these pictures get different names, for the message that
// refuses a collision; empty when none of the usual ones does.
[[nodiscard]] std::string name_template_resolving(
    std::span<const InputPicture> pictures, const std::filesystem::path& output_dir, ImageFormat format);
[[nodiscard]] std::string name_template_resolving(std::span<const InputPicture> pictures,
    const std::filesystem::path& output_dir, std::span<const ImageFormat> formats);

} // namespace quillora
