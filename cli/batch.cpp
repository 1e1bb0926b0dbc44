#include "cli/batch.h"

#include "cli/batch_recipe.h"
#include "base/cgroup.h"
#include "base/parallel.h"
#include "base/settings.h"
#include "cli/discover.h"
#include "cli/input_list.h"
#include "cli/memory_budget.h"
#include "cli/output_folder.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/rerun.h"
#include "cli/runner.h"
#include "cli/same_format.h"
#include "cli/shard.h"
#include "cli/stream_picture.h"
#include "cli/watermark_file.h"
#include "picture/raw_decode.h"
#include "watermark/font_lookup.h"
#include "watermark/logo.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    constexpr std::size_t kConflictsShown = 20;

    void say(std::FILE* err, const std::string& line) { print_line(err, std::string(kBatchProgram) + ": " + line); }

    // What --verbose says of one picture: the size when it shrank, the colour auto chose.
    std::string stamp_note(const BatchOptions& options, const StampNotes& notes)
    {
        std::string note;
        if (notes.shrunk_from > 0)
            note = "text made smaller to fit, " + std::to_string(notes.shrunk_from) + " to "
                + std::to_string(notes.font_size) + " px";
        if (options.style.auto_color) {
            if (!note.empty())
                note += "; ";
            note += notes.fill == kWhite ? "colour auto: white" : "colour auto: near-black";
        }
        return note;
    }

    int cores() { return usable_cpus(); }

    double ms_since(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    // The size on disk and the dimensions of a file just written, from its header.
    void describe_output(const fs::path& output, FileRecord& record)
    {
        std::error_code error;
        record.bytes = static_cast<std::int64_t>(fs::file_size(output, error));
        QByteArray head(1 << 19, '\0'); // past the metadata segments that come before a JPEG's frame header
        std::ifstream file(output, std::ios::binary);
        file.read(head.data(), head.size());
        head.truncate(static_cast<qsizetype>(file.gcount()));
        QBuffer buffer(&head);
        buffer.open(QIODevice::ReadOnly);
        const QSize size = QImageReader(&buffer).size();
        record.width = std::max(0, size.width());
        record.height = std::max(0, size.height());
    }

    // Where the report goes: a file, standard output, or nowhere.
    struct ReportStream {
        std::FILE* stream = nullptr;
        bool owned = false;
        ReportStream() = default;
        ReportStream(const ReportStream&) = delete;
        ReportStream& operator=(const ReportStream&) = delete;
        ~ReportStream()
        {
            if (owned)
                std::fclose(stream);
        }
    };

    // Counts a file's end, tells standard error what it should hear, and reports it.
    struct Outcomes {
        const BatchOptions& options;
        ProgressReport& progress;
        JsonReport& report;
        RunCounts counts;

        // With --verbose, what the stamp chose for a picture written.
        void noted(const FileRecord& record, const StampNotes& notes)
        {
            if (options.verbose)
                if (const std::string note = stamp_note(options, notes); !note.empty())
                    progress.line(std::string(kBatchProgram) + ": " + record.input.string() + ": " + note);
        }

        // warning: metadata left out, said with --verbose; undrawn: characters drawn as boxes,
        // said unless --quiet, since the mark itself is wrong.
        void add(const FileRecord& record, const std::string& warning, const std::string& undrawn = {})
        {
            const std::string name = std::string(kBatchProgram) + ": " + record.input.string() + ": ";
            if (!warning.empty()) {
                ++counts.warned;
                if (options.verbose)
                    progress.line(name + "warning: " + once_each(warning));
            }
            if (!undrawn.empty() && !options.quiet)
                progress.line(name + "warning: " + undrawn);
            switch (record.status) {
            case FileStatus::Written:
                ++counts.written;
                break;
            case FileStatus::Skipped:
                ++counts.skipped;
                if (options.verbose)
                    progress.line(name + "skipped (" + record.reason + ")");
                break;
            case FileStatus::Failed:
                ++counts.failed;
                progress.line(name + record.reason);
                break;
            }
            report.file(record);
        }
    };

    int exit_status(const RunCounts& counts) { return counts.failed > 0 ? 1 : 0; }

    // Each picture's output format: the one asked for, or under --format same its own, from a
    // read of its first bytes (when it can be read now).
    std::vector<ImageFormat> output_formats(
        std::span<const InputPicture> pictures, const BatchOptions& options, bool readable)
    {
        std::vector<ImageFormat> formats;
        formats.reserve(pictures.size());
        for (const InputPicture& picture : pictures)
            formats.push_back(options.same_format && readable ? same_format_of_file(picture.path) : options.format);
        return formats;
    }

    // Standard input's own format is known only once it is read: its output is named after it.
    PlannedPicture named_by_content(
        const PlannedPicture& planned, const std::string& bytes, const BatchOptions& options)
    {
        const ImageFormat format = same_format(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
        const InputPicture in { planned.input, planned.relative };
        const fs::path output_dir(options.output_dir);
        const Plan named = plan_outputs(
            std::span(&in, 1), output_dir, std::span(&format, 1), options.overwrite, options.name_template);
        PlannedPicture picture = named.pictures.empty() ? planned : named.pictures.front();
        picture.format = format;
        return picture;
    }

    // A picture from standard input, or one picture to standard output.
    int run_one_in_memory(const BatchOptions& options, const BatchEnvironment& environment, const QString& font_file,
        const FaceChoice& face, const std::shared_ptr<const Logo>& logo, const PlannedPicture& planned, bool from_stdin,
        JsonReport& report)
    {
        std::FILE* err = environment.err;
        const bool to_stdout = options.output_dir == kStandardStream;
        ProgressReport progress(err, false, 1);
        Outcomes outcomes { options, progress, report, {} };
        const auto start = std::chrono::steady_clock::now();

        Result<std::string> input = Error { "" };
        if (from_stdin) {
            input = read_stream(environment.in);
        } else {
            const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
                std::fopen(planned.input.c_str(), "rb"), std::fclose);
            input = file ? read_stream(file.get()) : Result<std::string>(Error { std::strerror(errno) });
        }
        const PlannedPicture picture
            = input && from_stdin && options.same_format ? named_by_content(planned, *input, options) : planned;
        FileRecord record { .input = picture.input, .output = to_stdout ? fs::path() : picture.output };
        std::string warning;
        std::string undrawn;
        StampNotes notes;
        Status done = success();
        if (!input) {
            done = Error { "cannot read the picture: " + input.error() };
        } else {
            auto font = Font::load(font_file, options.font_size, face);
            PictureRecipe recipe = batch_recipe(options, logo);
            recipe.encode = encode_for(picture, recipe.encode);
            auto rendered = font
                ? watermark_bytes(QByteArray::fromStdString(*input), picture.input, *font, recipe, &warning, &notes)
                : Result<RenderedPicture>(Error { "cannot load the font: " + font.error() });
            if (font)
                undrawn = missing_characters_warning(font->take_missing_characters());
            if (!rendered) {
                done = Error { rendered.error() };
            } else if (to_stdout) {
                const auto size = static_cast<std::size_t>(rendered->bytes.size());
                if (std::fwrite(rendered->bytes.constData(), 1, size, environment.out) != size
                    || std::fflush(environment.out) != 0)
                    done = Error { std::string("cannot write to standard output: ") + std::strerror(errno) };
            } else {
                done = publish_below(picture.folder, picture.below, rendered->bytes, recipe.existing);
            }
            if (rendered) {
                record.width = rendered->width;
                record.height = rendered->height;
                record.bytes = rendered->bytes.size();
            }
        }
        record.ms = ms_since(start);
        record.status = done ? FileStatus::Written : FileStatus::Failed;
        if (done)
            outcomes.noted(record, notes);
        else
            record.reason = done.error();
        outcomes.add(record, warning, undrawn);
        report.summary(outcomes.counts, false);
        if (!options.quiet)
            progress.finish(summary_line(outcomes.counts.written, outcomes.counts.failed, 0, outcomes.counts.warned));
        return exit_status(outcomes.counts);
    }

} // namespace

int run_batch(const BatchOptions& given, const BatchEnvironment& environment)
{
    std::FILE* err = environment.err;
    BatchOptions options = given;

    // The font is the same for every picture: if it cannot load, nothing can be done.
    const auto chosen = batch_font_file(options, environment.installed_assets);
    if (!chosen) {
        say(err, "cannot find the font: " + chosen.error());
        return 2;
    }
    const QString font_file = QFile::decodeName(chosen->path.c_str());
    const FaceChoice face { .index = chosen->index, .fallback = Fallback::Installed };
    if (auto probe = Font::load(font_file, options.font_size, face); !probe) {
        say(err,
            "cannot load the font: " + probe.error()
                + (options.font_file.empty() && options.font_family.empty()
                        ? " (--assets names the folder of the fonts)"
                        : ""));
        return 2;
    }

    // The logo too is the same for every picture, read and checked before any picture is.
    std::shared_ptr<const Logo> logo;
    if (!options.logo.empty()) {
        auto loaded = Logo::load_file(fs::path(options.logo));
        if (!loaded) {
            say(err, "cannot use the logo " + options.logo + ": " + loaded.error());
            return 2;
        }
        logo = std::move(*loaded);
        options.logo_digest = logo->digest();
    }

    const bool to_stdout = options.output_dir == kStandardStream;
    if (to_stdout && environment.out_terminal) {
        say(err, "--output - would write the picture to the terminal: send standard output to a file or a pipe");
        return 2;
    }
    const bool from_stdin = options.inputs.size() == 1 && options.inputs.front() == kStandardStream;

    std::vector<std::string> listed;
    if (!options.files_from.empty()) {
        const bool standard = options.files_from == kStandardStream;
        std::FILE* list = standard ? environment.in : std::fopen(options.files_from.c_str(), "rb");
        auto paths = list ? read_input_list(list, options.null_separated)
                          : Result<std::vector<std::string>>(Error { std::strerror(errno) });
        if (list && !standard)
            std::fclose(list);
        if (!paths) {
            say(err, "cannot read --files-from " + options.files_from + ": " + paths.error());
            return 2;
        }
        listed = std::move(*paths);
    }

    const fs::path output_root(options.output_dir);
    const Selection selection { .include = options.include,
        .exclude = options.exclude,
        .skip_companions = true,
        .pairs = options.pairs,
        .listed = listed };
    const Discovery found = from_stdin ? Discovery { { { fs::path(kStandardStream), fs::path("stdin") } }, {}, {} }
                                       : discover_inputs(options.inputs, options.recursive, output_root, selection);
    // Standard input's format is known once it is read (run_one_in_memory).
    const std::vector<ImageFormat> formats = output_formats(found.pictures, options, !from_stdin);
    Plan plan = plan_outputs(found.pictures, output_root, formats, options.overwrite, options.name_template);
    if (!plan.conflicts.empty()) {
        for (std::size_t i = 0; i < std::min(plan.conflicts.size(), kConflictsShown); ++i)
            say(err, plan.conflicts[i]);
        if (plan.conflicts.size() > kConflictsShown)
            say(err, "... and " + std::to_string(plan.conflicts.size() - kConflictsShown) + " more");
        if (plan.collisions > 0)
            if (const std::string name = name_template_resolving(found.pictures, output_root, formats); !name.empty())
                say(err, "--name '" + name + "' gives each of them a name of its own");
        say(err, "nothing was written");
        return 2;
    }

    // The share is chosen from the names alone, before any file is read.
    const Shard shard { options.shard_index, options.shard_count };
    std::erase_if(plan.pictures, [&](const PlannedPicture& picture) { return !in_shard(picture.relative, shard); });
    std::vector<SkippedFile> skipped_files = found.skipped;
    std::erase_if(skipped_files, [&](const SkippedFile& file) { return !in_shard(file.relative, shard); });
    std::vector<InputProblem> problems = found.problems;
    std::erase_if(problems, [&](const InputProblem& problem) { return !in_shard(problem.path, shard); });

    if (to_stdout && plan.pictures.size() + problems.size() != 1) {
        say(err,
            "--output - writes one picture to standard output, and the inputs hold "
                + std::to_string(plan.pictures.size() + problems.size()));
        return 2;
    }

    const std::string recipe_id = recipe_text(options);
    if (options.dry_run) {
        for (const auto& file : skipped_files)
            print_line(environment.out, file.path.string() + ": skipped (" + file.reason + ")");
        for (const auto& problem : problems)
            say(err, problem.path.string() + ": " + problem.reason);
        for (const auto& picture : plan.pictures) {
            const auto kept = from_stdin ? std::nullopt : rerun_keeps(picture, options, recipe_id);
            print_line(environment.out,
                picture.input.string() + (kept ? ": skipped (" + *kept + ")" : " -> " + picture.output.string()));
        }
        std::fflush(environment.out);
        return 0;
    }

    ReportStream report_stream;
    if (options.report == kStandardStream) {
        report_stream.stream = environment.out;
    } else if (!options.report.empty()) {
        report_stream.stream = std::fopen(options.report.c_str(), "w");
        report_stream.owned = report_stream.stream != nullptr;
        if (!report_stream.stream) {
            say(err, "cannot write --report " + options.report + ": " + std::strerror(errno));
            return 2;
        }
    }
    JsonReport report(report_stream.stream,
        shard.count > 1 ? std::to_string(shard.index) + "/" + std::to_string(shard.count) : std::string());

    if (!to_stdout) {
        std::error_code error;
        fs::create_directories(output_root, error);
        if (error || !fs::is_directory(output_root)) {
            say(err,
                "cannot make the output folder " + output_root.string() + ": "
                    + (error ? error.message() : std::string("not a folder")));
            return 2;
        }
    }
    if (from_stdin || to_stdout) {
        if (!problems.empty()) {
            ProgressReport progress(err, false, 1);
            Outcomes outcomes { options, progress, report, {} };
            outcomes.add({ .input = problems.front().path, .reason = problems.front().reason }, {});
            report.summary(outcomes.counts, false);
            if (!options.quiet)
                progress.finish(summary_line(0, 1));
            return 1;
        }
        return run_one_in_memory(
            options, environment, font_file, face, logo, plan.pictures.front(), from_stdin, report);
    }
    sweep_stale_staging(plan.pictures);

    const int total = static_cast<int>(problems.size() + plan.pictures.size());
    if (total == 0 && skipped_files.empty() && !options.quiet)
        say(err, "no files found in the inputs");
    ProgressReport progress(err, environment.terminal && !options.quiet, total);
    Outcomes outcomes { options, progress, report, {} };
    for (const auto& file : skipped_files)
        outcomes.add({ .input = file.path, .status = FileStatus::Skipped, .reason = file.reason }, {});
    for (const auto& problem : problems) {
        outcomes.add({ .input = problem.path, .reason = problem.reason }, {});
        progress.advance();
    }

    const PictureRecipe recipe = batch_recipe(options, logo);
    const int count = static_cast<int>(plan.pictures.size());
    const int jobs = std::clamp(options.jobs > 0 ? options.jobs : cores(), 1, std::max(1, count));
    // The cores are shared out between the jobs for the pixel loops inside each picture.
    const int inner_workers = std::max(1, cores() / jobs);

    std::vector<std::string> warnings(plan.pictures.size());
    std::vector<std::string> undrawn(plan.pictures.size());
    std::vector<StampNotes> notes(plan.pictures.size());
    std::vector<FileRecord> records(plan.pictures.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i] = { .input = plan.pictures[i].input, .output = plan.pictures[i].output };
    // Three quarters of what is free now: the rest for the system and for this program itself.
    MemoryBudget memory(available_memory() / 4 * 3);
    const auto make_worker = [&]() -> PictureWork {
        set_worker_count(inner_workers);
        auto font = std::make_shared<Result<Font>>(Font::load(font_file, options.font_size, face));
        return [&, font](int index) -> Status {
            const auto at = static_cast<std::size_t>(index);
            const PlannedPicture& picture = plan.pictures[at];
            FileRecord& record = records[at];
            const auto start = std::chrono::steady_clock::now();
            if (auto kept = rerun_keeps(picture, options, recipe_id)) {
                record.status = FileStatus::Skipped;
                record.reason = std::move(*kept);
                return success();
            }
            if (!*font)
                return Error { "cannot load the font: " + font->error() };
            Status status = success();
            {
                const MemoryBudget::Share share(
                    memory, job_memory_estimate(picture.input, encode_for(picture, recipe.encode)));
                // Developing a RAW file takes long: the progress line says so meanwhile.
                const bool raw = is_raw_file(picture.input);
                if (raw)
                    progress.developing(+1);
                status = watermark_file(picture, **font, recipe, &warnings[at], &notes[at]);
                undrawn[at] = missing_characters_warning((*font)->take_missing_characters());
                if (raw)
                    progress.developing(-1);
            }
            if (status) {
                record.status = FileStatus::Written;
                describe_output(picture.output, record);
            }
            record.ms = ms_since(start);
            return status;
        };
    };
    const auto finished = [&](int index, const Status& status) {
        const auto at = static_cast<std::size_t>(index);
        FileRecord& record = records[at];
        if (status)
            outcomes.noted(record, notes[at]);
        if (!status) {
            record.status = FileStatus::Failed;
            record.reason = status.error();
        }
        outcomes.add(record, warnings[at], undrawn[at]);
        progress.advance();
    };
    const int started = run_in_parallel(count, jobs, make_worker, finished, environment.stop);
    set_worker_count(0);

    RunCounts& counts = outcomes.counts;
    counts.not_started = count - started;
    report.summary(counts, started < count);
    std::string summary = summary_line(counts.written, counts.failed, counts.skipped, counts.warned);
    if (started < count) {
        summary += "; interrupted, " + std::to_string(count - started) + " not started";
        progress.finish(summary);
        return environment.stop_signal && environment.stop_signal->load() == SIGHUP ? 129 : 130;
    }
    if (!options.quiet)
        progress.finish(summary);
    return exit_status(counts);
}

} // namespace quillora
