// The one picture of a run through memory: read from standard input or its file, written to
// standard output or published into its folder.

#include "cli/batch_run.h"

#include "cli/hints.h"
#include "cli/output_folder.h"
#include "picture/decode.h"
#include "road/same_format.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    // Standard input's own format is known only once it is read: its output is named after it.
    PlannedPicture named_by_content(const PlannedPicture& planned, const QByteArray& bytes, const BatchOptions& options)
    {
        const ImageFormat format = same_format(bytes);
        const InputPicture in { planned.input, planned.relative };
        const fs::path output_dir(options.write.output_dir);
        const Plan named = plan_outputs(
            std::span(&in, 1), output_dir, std::span(&format, 1), options.write.overwrite, options.write.name_template);
        PlannedPicture picture = named.pictures.empty() ? planned : named.pictures.front();
        picture.format = format;
        return picture;
    }

    // With the limits of a picture file, so a stream without end is refused in words.
    Result<QByteArray> read_input(const PreparedRun& run, const BatchEnvironment& environment)
    {
        if (run.from_stdin)
            return read_picture_stream(environment.in);
        return read_picture_file(run.plan.pictures.front().input);
    }

    // What became of the picture, and what the stamp had to say about it.
    struct InMemoryResult {
        Status done = success();
        Warnings warnings;
        std::string undrawn;
        StampNotes notes;
    };

    // Stamps the bytes read and writes them where they go; the record takes their size. The
    // road empties file once decoded, so its memory goes before the stamp.
    InMemoryResult stamp_and_write(const PreparedRun& run, const BatchEnvironment& environment,
        const PlannedPicture& picture, QByteArray file, FileRecord& record)
    {
        InMemoryResult result;
        auto font = Font::load(run.font_file, run.options.mark.request.font_size, run.face);
        PictureRecipe recipe = recipe_for(run.options, run.logo);
        recipe.encode = encode_for(picture, recipe.encode);
        auto rendered = font ? watermark_whole(file, *font, { recipe, picture.input, recipe.encode, &result.notes })
                             : Result<RoadOutput>(Error { "cannot load the font: " + with_hint(font.failure()) });
        if (font)
            result.undrawn = missing_characters_warning(font->take_missing_characters());
        if (!rendered) {
            result.done = Error { with_hint(rendered.failure()) };
            return result;
        }
        if (run.to_stdout) {
            const auto size = static_cast<std::size_t>(rendered->bytes.size());
            if (std::fwrite(rendered->bytes.constData(), 1, size, environment.out) != size
                || std::fflush(environment.out) != 0)
                result.done = Error { std::string("cannot write to standard output: ") + std::strerror(errno) };
        } else {
            result.done = publish_below(picture.folder, picture.below, rendered->bytes, recipe.existing);
        }
        result.warnings = std::move(rendered->warnings);
        record.width = rendered->size.width();
        record.height = rendered->size.height();
        record.bytes = rendered->bytes.size();
        return result;
    }

} // namespace

int run_in_memory(const PreparedRun& run, const BatchEnvironment& environment, JsonReport& report)
{
    const BatchOptions& options = run.options;
    ProgressReport progress(environment.err, false, 1);
    Outcomes outcomes { options, progress, report, {} };
    if (!run.problems.empty()) {
        outcomes.add({ .input = run.problems.front().path, .reason = run.problems.front().reason }, {});
        report.summary(outcomes.counts, false);
        if (!options.run.quiet)
            progress.finish(summary_line(0, 1));
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const PlannedPicture& planned = run.plan.pictures.front();
    Result<QByteArray> input = read_input(run, environment);
    const PlannedPicture picture
        = input && run.from_stdin && options.write.same_format ? named_by_content(planned, *input, options) : planned;
    FileRecord record { .input = picture.input, .output = run.to_stdout ? fs::path() : picture.output };
    InMemoryResult result;
    if (!input)
        result.done = Error { "cannot read the picture: " + input.error() };
    else
        result = stamp_and_write(run, environment, picture, std::move(*input), record);
    record.ms = ms_since(start);
    record.status = result.done ? FileStatus::Written : FileStatus::Failed;
    if (result.done)
        outcomes.noted(record, result.notes);
    else
        record.reason = result.done.error();
    outcomes.add(record, result.warnings, result.undrawn);
    report.summary(outcomes.counts, false);
    if (options.run.verbose && outcomes.counts.warned > 0)
        progress.line(std::string(kBatchProgram) + ": " + metadata_warnings_meaning(outcomes.counts.warned));
    if (!options.run.quiet)
        progress.finish(summary_line(outcomes.counts.written, outcomes.counts.failed, 0, outcomes.counts.warned));
    return exit_status(outcomes.counts);
}

} // namespace quillora
