#include "cli/option_checks.h"

#include <algorithm>

namespace quillora {

namespace {

    // Options that each make sense but not together.
    std::optional<std::string> combination_problem(const BatchOptions& options)
    {
        const bool stdin_picture
            = std::find(options.inputs.begin(), options.inputs.end(), kStandardStream) != options.inputs.end();
        if (stdin_picture && (options.inputs.size() > 1 || !options.files_from.empty()))
            return "- (the picture on standard input) must be the only INPUT";
        if (options.null_separated && options.files_from.empty())
            return "--null needs --files-from";
        if (options.skip_existing && (options.update || options.overwrite))
            return "--skip-existing keeps every earlier output: it cannot go with --update or --overwrite";
        if (options.update && options.overwrite)
            return "--update replaces only stale outputs: it cannot go with --overwrite";
        if (options.pairs == Pairs::Both && options.name_template.find("{ext}") == std::string::npos)
            return "--pairs both writes the RAW and the JPEG of a shot: --name needs {ext} to tell them apart, "
                   "such as --name '{stem}-{ext}'";
        if (options.quiet && options.verbose)
            return "--quiet and --verbose cannot go together";
        if (options.output_dir == kStandardStream) {
            if (options.inputs.size() > 1 || !options.files_from.empty())
                return "--output - writes one picture to standard output: give one INPUT";
            if (options.report == kStandardStream)
                return "--report - needs standard output, which --output - takes for the picture";
        }
        return std::nullopt;
    }

} // namespace

std::optional<std::string> whole_command_problem(const BatchOptions& options, bool text_given)
{
    // A logo may stand alone; without one the text is the mark.
    if (!text_given && options.logo.empty())
        return "--text is required: the watermark text to stamp (or --logo FILE)";
    if (options.text.empty() && options.logo.empty())
        return "--text must not be empty";
    // Saving a preset needs neither an output folder nor inputs: without them, nothing runs.
    const bool only_saving = !options.save_preset.empty() && options.output_dir.empty() && options.inputs.empty();
    if (options.output_dir.empty() && !only_saving)
        return "--output is required: the folder for the watermarked files";
    if (options.inputs.empty() && options.files_from.empty() && !only_saving)
        return "no INPUT given: name at least one picture or folder, or give --files-from";
    return only_saving ? std::nullopt : combination_problem(options);
}

} // namespace quillora
