#include "cli/option_checks.h"

#include <algorithm>

namespace quillora {

namespace {

    // The inputs' options that do not go together.
    std::optional<std::string> reading_problem(const ReadOptions& read)
    {
        const bool stdin_picture
            = std::find(read.inputs.begin(), read.inputs.end(), kStandardStream) != read.inputs.end();
        if (stdin_picture && (read.inputs.size() > 1 || !read.files_from.empty()))
            return "- (the picture on standard input) must be the only INPUT";
        if (read.null_separated && read.files_from.empty())
            return "--null needs --files-from";
        return std::nullopt;
    }

    // Options that each make sense but not together.
    std::optional<std::string> combination_problem(const BatchOptions& options)
    {
        if (auto problem = reading_problem(options.read))
            return problem;
        if (options.run.skip_existing && (options.run.update || options.write.overwrite))
            return "--skip-existing keeps every earlier output: it cannot go with --update or --overwrite";
        if (options.run.update && options.write.overwrite)
            return "--update replaces only stale outputs: it cannot go with --overwrite";
        if (options.read.selection.pairs == Pairs::Both
            && options.write.name_template.find("{ext}") == std::string::npos)
            return "--pairs both writes the RAW and the JPEG of a shot: --name needs {ext} to tell them apart, "
                   "such as --name '{stem}-{ext}'";
        if (options.run.quiet && options.run.verbose)
            return "--quiet and --verbose cannot go together";
        if (options.write.output_dir == kStandardStream) {
            if (options.read.inputs.size() > 1 || !options.read.files_from.empty())
                return "--output - writes one picture to standard output: give one INPUT";
            if (options.run.report == kStandardStream)
                return "--report - needs standard output, which --output - takes for the picture";
        }
        return std::nullopt;
    }

    std::optional<std::string> detect_problem(const BatchOptions& options)
    {
        if (options.read.inputs.empty() && options.read.files_from.empty())
            return "no INPUT given: name at least one picture or folder to read the mark of, or give --files-from";
        if (auto problem = reading_problem(options.read))
            return problem;
        if (options.run.quiet && options.run.verbose)
            return "--quiet and --verbose cannot go together";
        return std::nullopt;
    }

} // namespace

void apply_implied(BatchOptions& options, std::span<const OptionDef* const> given)
{
    const auto was_given = [&](std::string_view name) {
        return std::find(given.begin(), given.end(), find_option(name)) != given.end();
    };
    // A place is for the single line: naming one asks for it.
    if (was_given("position") && !was_given("layout"))
        options.mark.request.layout = Layout::Single;
    // A line against an edge keeps off it by a little of the picture, unless told otherwise;
    // the window's own place keeps no margin.
    Placement& placement = options.mark.request.placement;
    if (placement.anchor != Anchor::Default && !was_given("margin")) {
        placement.margin = kImpliedMarginShare;
        placement.margin_relative = true;
    }
}

std::optional<std::string> whole_command_problem(const BatchOptions& options, bool text_given)
{
    // Reading marks needs no mark nor output folder; its own check refuses what would write.
    if (options.run.detect)
        return detect_problem(options);
    // A logo or the invisible mark may stand alone; without them the text is the mark.
    if (!text_given && options.mark.logo.empty() && options.mark.invisible.empty())
        return "--text is required: the watermark text to stamp (or --logo FILE, or --invisible PAYLOAD)";
    if ((text_given || options.mark.invisible.empty()) && options.mark.text.empty() && options.mark.logo.empty())
        return "--text must not be empty";
    // Saving a preset needs neither an output folder nor inputs: without them, nothing runs.
    const bool only_saving
        = !options.run.save_preset.empty() && options.write.output_dir.empty() && options.read.inputs.empty();
    if (options.write.output_dir.empty() && !only_saving)
        return "--output is required: the folder for the watermarked files";
    if (options.read.inputs.empty() && options.read.files_from.empty() && !only_saving)
        return "no INPUT given: name at least one picture or folder, or give --files-from";
    return only_saving ? std::nullopt : combination_problem(options);
}

} // namespace quillora
