// The one picture of a run through memory: read from standard input or its file, written to
// standard output or published into its folder.

#include "cli/batch_run.h"

#include "cli/input_list.h"
#include "cli/output_folder.h"
#include "cli/same_format.h"
#include "cli/stream_picture.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    // Standard input's own format is known only once it is read: its output is named after it.
    PlannedPicture named_by_content(
        const PlannedPicture& planned, const std::string& bytes, const BatchOptions& options)
    {
        const ImageFormat format = same_format(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
        const InputPicture in { planned.input, planned.relative };
        const fs::path output_dir(options.write.output_dir);
        const Plan named = plan_outputs(
            std::span(&in, 1), output_dir, std::span(&format, 1), options.write.overwrite, options.write.name_template);
        PlannedPicture picture = named.pictures.empty() ? planned : named.pictures.front();
        picture.format = format;
        return picture;
    }

    Result<std::string> read_input(const PreparedRun& run, const BatchEnvironment& environment)
    {
        if (run.from_stdin)
            return read_stream(environment.in);
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
            std::fopen(run.plan.pictures.front().input.c_str(), "rb"), std::fclose);
        return file ? read_stream(file.get()) : Result<std::string>(Error { std::strerror(errno) });
    }

    // What became of the picture, and what the stamp had to say about it.
    struct InMemoryResult {
        Status done = success();
        std::string warning;
        std::string undrawn;
        StampNotes notes;
    };

    // Stamps the bytes read and writes them where they go; the record takes their size.
    InMemoryResult stamp_and_write(const PreparedRun& run, const BatchEnvironment& environment,
        const PlannedPicture& picture, const std::string& input, FileRecord& record)
    {
        InMemoryResult result;
        auto font = Font::load(run.font_file, run.options.mark.request.font_size, run.face);
        PictureRecipe recipe = recipe_for(run.options, run.logo);
        recipe.encode = encode_for(picture, recipe.encode);
        auto rendered = font ? watermark_bytes(QByteArray::fromStdString(input), picture.input, *font, recipe,
                            &result.warning, &result.notes)
                             : Result<RenderedPicture>(Error { "cannot load the font: " + font.error() });
        if (font)
            result.undrawn = missing_characters_warning(font->take_missing_characters());
        if (!rendered) {
            result.done = Error { rendered.error() };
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
        record.width = rendered->width;
        record.height = rendered->height;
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
    const Result<std::string> input = read_input(run, environment);
    const PlannedPicture picture
        = input && run.from_stdin && options.write.same_format ? named_by_content(planned, *input, options) : planned;
    FileRecord record { .input = picture.input, .output = run.to_stdout ? fs::path() : picture.output };
    InMemoryResult result;
    if (!input)
        result.done = Error { "cannot read the picture: " + input.error() };
    else
        result = stamp_and_write(run, environment, picture, *input, record);
    record.ms = ms_since(start);
    record.status = result.done ? FileStatus::Written : FileStatus::Failed;
    if (result.done)
        outcomes.noted(record, result.notes);
    else
        record.reason = result.done.error();
    outcomes.add(record, result.warning, result.undrawn);
    report.summary(outcomes.counts, false);
    if (!options.run.quiet)
        progress.finish(summary_line(outcomes.counts.written, outcomes.counts.failed, 0, outcomes.counts.warned));
    return exit_status(outcomes.counts);
}

} // namespace quillora
