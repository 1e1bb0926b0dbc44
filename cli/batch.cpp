/*
 * Carries a parsed command to its exit status. One PreparedRun is filled step by step: the mark's
 * key, the font and logo, the listed inputs, then the output plan narrowed to this run's shard. A
 * step that must end the run says why on the error stream and returns a status; an empty Stop
 * means go on. Once the plan stands, the run's own files are checked, and control passes to the
 * dry-run listing, the reading of marks, the in-memory run or the run over files. The order
 * matters: later steps read what earlier ones stored, and nothing is opened for writing until the
 * checks before it have passed.
 */
#include "cli/batch.h"

#include "cli/batch_run.h"
#include "cli/hints.h"
#include "cli/font_choice.h"
#include "cli/input_list.h"
#include "cli/key_file.h"
#include "cli/missing_inputs.h"
#include "cli/output_folder.h"
#include "cli/own_files.h"
#include "cli/preset.h"
#include "cli/rerun.h"
#include "cli/shard.h"
#include "road/same_format.h"
#include "watermark/font_lookup.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    // With 25 conflicts, 20 are printed and a last line says "... and 5 more".
    constexpr std::size_t kConflictsShown = 20;

    // The exit status of a run that stops before any picture: the reason is said already.
    using Stop = std::optional<int>;
    // Kept apart from status 1, which nothing_found returns and which a lost report raises a
    // successful run to.
    constexpr int kNothingDone = 2;

    // The font and the logo are the same for every picture: if one cannot load, nothing can be
    // done, so both are read and checked before any picture is.
    Stop load_mark(PreparedRun& run, const BatchEnvironment& environment)
    {
        const FontChoice& font = run.options.mark.font;
        const auto chosen = font_file_for(font, environment.installed_assets);
        if (!chosen) {
            say(environment.err, "cannot find the font: " + chosen.error());
            return kNothingDone;
        }
        // The path is held as file-name bytes, so decodeName turns it into a QString by the
        // platform's file-name encoding.
        run.font_file = QFile::decodeName(chosen->path.c_str());
        run.face = { .index = chosen->index, .fallback = Fallback::Installed };
        // The probe is dropped after this check. The run keeps only the file and the face, so a
        // font that fails at the requested size or index stops the command here and not in the
        // middle of the pictures.
        if (auto probe = Font::load(run.font_file, run.options.mark.request.font_size, run.face); !probe) {
            // True when the command named neither a font file nor a family. Only then does the
            // message point to --assets.
            const bool by_stem = font.file.empty() && font.family.empty();
            say(environment.err,
                "cannot load the font: " + with_hint(probe.failure())
                    + (by_stem ? " (--assets names the folder of the fonts)" : ""));
            return kNothingDone;
        }
        // An empty path means no logo was asked for, and run.logo stays unset.
        if (const std::string& logo = run.options.mark.logo; !logo.empty()) {
            auto loaded = Logo::load_file(fs::path(logo));
            if (!loaded) {
                say(environment.err, "cannot use the logo " + logo + ": " + loaded.error());
                return kNothingDone;
            }
            run.logo = std::move(*loaded);
            // Set here because plan_run later hands these same options to recipe_text.
            run.options.mark.logo_digest = run.logo->digest();
        }
        return std::nullopt;
    }

    // The invisible mark's key, before anything else is read: a wrong key file is the command's error.
    Stop load_key(PreparedRun& run, const BatchEnvironment& environment)
    {
        MarkOptions& mark = run.options.mark;
        // The public key is the default, so mark.key is set even when no key file is named. A key
        // file that reads well replaces it below.
        mark.key = public_mark_key();
        if (mark.key_file.empty())
            return std::nullopt;
        auto read = read_key_file(fs::path(mark.key_file));
        if (!read) {
            say(environment.err, "cannot use the key file " + mark.key_file + ": " + read.error());
            return kNothingDone;
        }
        mark.key = read->key;
        // Only a warning: the key is used all the same. Quiet mode silences this line but not the
        // errors above.
        if (read->readable_by_others && !run.options.run.quiet)
            say(environment.err,
                "warning: the key file " + mark.key_file + " can be read by others (chmod 600 " + mark.key_file + ")");
        return std::nullopt;
    }

    // The paths --files-from lists, into the selection.
    Stop read_listed_inputs(PreparedRun& run, const BatchEnvironment& environment)
    {
        ReadOptions& read = run.options.read;
        if (read.files_from.empty())
            return std::nullopt;
        // When the list comes from standard input, the stream belongs to the environment, so it is
        // read but not closed here. Only a file opened by this function is closed.
        const bool standard = read.files_from == kStandardStream;
        std::FILE* list = standard ? environment.in : std::fopen(read.files_from.c_str(), "rb");
        // errno is read straight after the failed fopen, before another call can change it.
        auto paths = list ? read_input_list(list, read.null_separated)
                          : Result<std::vector<std::string>>(Error { std::strerror(errno) });
        if (list && !standard)
            std::fclose(list);
        if (!paths) {
            say(environment.err, "cannot read --files-from " + read.files_from + ": " + paths.error());
            return kNothingDone;
        }
        // discover_inputs takes this selection, so the list must be stored before plan_run starts.
        read.selection.listed = std::move(*paths);
        return std::nullopt;
    }

    // Each picture's output format: the one asked for, or under --format same its own, from a
    // read of its first bytes (when it can be read now).
    std::vector<ImageFormat> output_formats(
        std::span<const InputPicture> pictures, const WriteOptions& write, bool readable)
    {
        // One format is pushed for each picture, in the same order, so formats[i] belongs to
        // pictures[i] when both are passed to plan_outputs.
        std::vector<ImageFormat> formats;
        formats.reserve(pictures.size());
        for (const InputPicture& picture : pictures)
            formats.push_back(write.same_format && readable ? same_format_of_file(picture.path) : write.encode.format);
        return formats;
    }

    void say_conflicts(const Plan& plan, const Discovery& found, const fs::path& output_root,
        std::span<const ImageFormat> formats, std::FILE* err)
    {
        for (std::size_t i = 0; i < std::min(plan.conflicts.size(), kConflictsShown); ++i)
            say(err, plan.conflicts[i]);
        if (plan.conflicts.size() > kConflictsShown)
            say(err, "... and " + std::to_string(plan.conflicts.size() - kConflictsShown) + " more");
        // A naming template is offered only when the plan counts collisions. An empty name means
        // there is none to suggest.
        if (plan.collisions > 0)
            if (const std::string name = name_template_resolving(found.pictures, output_root, formats); !name.empty())
                say(err, "--name '" + name + "' gives each of them a name of its own");
        say(err, "nothing was written");
    }

    // Finding nothing to do is a failure: the command did not name what was meant.
    int nothing_found(const BatchOptions& options, const fs::path& output_root, const BatchEnvironment& environment)
    {
        const ReadOptions& read = options.read;
        // A second search, this time through the sub-folders, made only when the first was not
        // recursive. Its result decides the hint alone; none of the pictures it finds are
        // processed.
        const bool below
            = !read.recursive && !discover_inputs(read.inputs, true, output_root, read.selection).pictures.empty();
        say(environment.err,
            std::string("no pictures found in the inputs")
                + (below ? " (their sub-folders hold pictures: add --recursive)" : ""));
        return 1;
    }

    // The inputs found, their outputs planned over the whole job, then this run's share.
    Stop plan_run(PreparedRun& run, const BatchEnvironment& environment)
    {
        const BatchOptions& options = run.options;
        const fs::path output_root(options.write.output_dir);
        // Standard input is not searched for: it becomes a single entry with the name "stdin", and
        // no skipped files or problems.
        const Discovery found = run.from_stdin
            ? Discovery { { { fs::path(kStandardStream), fs::path("stdin") } }, {}, {} }
            : discover_inputs(options.read.inputs, options.read.recursive, output_root, options.read.selection);
        // Problems alone are enough to go on, so that they can be reported one by one in place of
        // a bare "no pictures found".
        if (found.pictures.empty() && found.problems.empty())
            return nothing_found(options, output_root, environment);
        // Standard input's format is known once it is read (run_in_memory).
        const std::vector<ImageFormat> formats = output_formats(found.pictures, options.write, !run.from_stdin);
        // Planned before the shard is cut out, so two pictures claiming one output clash even if
        // shards 1/4 and 3/4 would have written them separately.
        run.plan
            = plan_outputs(found.pictures, output_root, formats, options.write.overwrite, options.write.name_template);
        if (!run.plan.conflicts.empty()) {
            say_conflicts(run.plan, found, output_root, formats, environment.err);
            return kNothingDone;
        }
        // The share is chosen from the names alone, before any file is read.
        const Shard& shard = options.read.shard;
        std::erase_if(
            run.plan.pictures, [&](const PlannedPicture& picture) { return !in_shard(picture.relative, shard); });
        run.skipped = found.skipped;
        // Skipped files and problems go through the same test as the pictures, so a shard reports
        // its own share and not the whole job's.
        std::erase_if(run.skipped, [&](const SkippedFile& file) { return !in_shard(file.relative, shard); });
        run.problems = found.problems;
        std::erase_if(run.problems, [&](const InputProblem& problem) { return !in_shard(problem.path, shard); });
        // Counted after sharding, with problems included: one picture and one problem make 2 and
        // are refused, an empty share makes 0 and is refused, and a single problem passes so that
        // the run can report it.
        if (run.to_stdout && run.plan.pictures.size() + run.problems.size() != 1) {
            say(environment.err,
                "--output - writes one picture to standard output, and the inputs hold "
                    + std::to_string(run.plan.pictures.size() + run.problems.size()));
            return kNothingDone;
        }
        run.recipe_id = recipe_text(options);
        return std::nullopt;
    }

    // Everything before the first picture is read: the mark, the inputs, the plan.
    Stop prepare_run(PreparedRun& run, const BatchEnvironment& environment)
    {
        // A missing INPUT is a mistake in the command, found before any picture is written.
        if (const auto missing = missing_inputs_problem(run.options)) {
            say(environment.err, *missing);
            return kNothingDone;
        }
        // The key is loaded for reading marks too, while the font and logo below are needed only
        // for stamping.
        if (auto stop = load_key(run, environment))
            return stop;
        if (!run.options.run.detect)
            if (auto stop = load_mark(run, environment))
                return stop;
        const ReadOptions& read = run.options.read;
        run.to_stdout = run.options.write.output_dir == kStandardStream;
        // Checked before the input list is read, so a refused command takes nothing from standard
        // input.
        if (run.to_stdout && environment.out_terminal) {
            say(environment.err,
                "--output - would write the picture to the terminal: send standard output to a file or a pipe");
            return kNothingDone;
        }
        // Only a lone "-" counts. Beside other inputs the flag stays false and the usual search
        // runs.
        run.from_stdin = read.inputs.size() == 1 && read.inputs.front() == kStandardStream;
        if (auto stop = read_listed_inputs(run, environment))
            return stop;
        // Reading marks plans no outputs.
        return run.options.run.detect ? std::nullopt : plan_run(run, environment);
    }

    // --dry-run: the plan on standard output, the problems on standard error.
    int print_plan(const PreparedRun& run, const BatchEnvironment& environment)
    {
        for (const auto& file : run.skipped)
            print_line(environment.out, file.path.string() + ": skipped (" + file.reason + ")");
        for (const auto& problem : run.problems)
            say(environment.err, problem.path.string() + ": " + problem.reason);
        for (const auto& picture : run.plan.pictures) {
            // A picture whose output a real run would keep is listed as skipped with the reason;
            // the others show input -> output. Standard input is not asked about.
            const auto kept = run.from_stdin ? std::nullopt : rerun_keeps(picture, run.options, run.recipe_id);
            print_line(environment.out,
                picture.input.string() + (kept ? ": skipped (" + *kept + ")" : " -> " + picture.output.string()));
        }
        std::fflush(environment.out);
        // A dry run succeeds even when problems were printed above.
        return 0;
    }

    // Where the report goes: a file, standard output, or nowhere.
    struct ReportStream {
        std::FILE* stream = nullptr;
        // True only for a file that open_report opened itself. The environment's output stream is
        // borrowed and must stay open.
        bool owned = false;
        ReportStream() = default;
        // A copy would make two destructors close the same stream.
        ReportStream(const ReportStream&) = delete;
        ReportStream& operator=(const ReportStream&) = delete;
        ~ReportStream()
        {
            if (owned)
                std::fclose(stream);
        }
    };

    // An empty path leaves the stream null, which JsonReport is then given. Opening with "w"
    // empties an existing file, so own_files must have ruled out a clash with the pictures first.
    Stop open_report(ReportStream& report, const std::string& path, const BatchEnvironment& environment)
    {
        if (path == kStandardStream) {
            report.stream = environment.out;
        } else if (!path.empty()) {
            report.stream = std::fopen(path.c_str(), "w");
            report.owned = report.stream != nullptr;
            if (!report.stream) {
                say(environment.err, "cannot write --report " + path + ": " + std::strerror(errno));
                return kNothingDone;
            }
        }
        return std::nullopt;
    }

    // A report that could not be written fails the run, however the pictures went.
    int with_report(int status, const JsonReport& report, std::FILE* err)
    {
        if (report.lost().empty())
            return status;
        say(err, report.lost());
        // Raises 0 to 1 but leaves a worse status such as 2 as it is.
        return std::max(status, 1);
    }

    Stop make_output_folder(const PreparedRun& run, const BatchEnvironment& environment)
    {
        if (run.to_stdout)
            return std::nullopt;
        const fs::path output_root(run.options.write.output_dir);
        std::error_code error;
        fs::create_directories(output_root, error);
        // The second test catches a path that exists as something other than a folder when
        // create_directories reports no error.
        if (error || !fs::is_directory(output_root)) {
            say(environment.err,
                "cannot make the output folder " + output_root.string() + ": "
                    + (error ? error.message() : std::string("not a folder")));
            return kNothingDone;
        }
        return std::nullopt;
    }

    // The report and the preset are the run's own files: never one of its pictures, in or out.
    Stop own_files(const PreparedRun& run, const BatchEnvironment& environment)
    {
        const RunOptions& options = run.options.run;
        // Both paths are checked in the loop before the preset is written below, so a clash on
        // either one leaves no preset behind. When marks are only read, the plan is empty and the
        // inputs alone are compared.
        const std::pair<const char*, const std::string&> files[]
            = { { "--report", options.report }, { "--save-preset", options.save_preset } };
        for (const auto& [option, path] : files) {
            if (path.empty() || path == kStandardStream)
                continue;
            if (const auto clash = clash_with_run(path, run.options.read.inputs, run.plan.pictures)) {
                say(environment.err, std::string("cannot write ") + option + " " + path + ": " + *clash);
                return kNothingDone;
            }
        }
        // This comes before run_batch looks at dry_run, so a dry run saves its preset too.
        if (!options.save_preset.empty() && !environment.preset_text.empty()) {
            if (const Status saved = write_preset_file(options.save_preset, environment.preset_text); !saved) {
                say(environment.err, saved.error());
                return kNothingDone;
            }
            // Said even when pictures follow: the file is the user's to keep.
            say(environment.err, preset_written(options.save_preset, environment.preset_options));
        }
        return std::nullopt;
    }

} // namespace

int run_batch(const BatchOptions& options, const BatchEnvironment& environment)
{
    // The run has its own copy of the options, because the steps below write the key, the logo's
    // digest and the listed paths into it.
    PreparedRun run { .options = options };
    if (auto stop = prepare_run(run, environment))
        return *stop;
    if (auto stop = own_files(run, environment))
        return *stop;
    if (run.options.run.dry_run)
        return print_plan(run, environment);

    // Declared before the JsonReport, so it is destroyed after it and the stream stays open for as
    // long as the report exists.
    ReportStream report_stream;
    if (auto stop = open_report(report_stream, run.options.run.report, environment))
        return *stop;
    const Shard& shard = run.options.read.shard;
    // Shard 2 of 4 is labelled "2/4"; an unsharded run gets an empty label.
    JsonReport report(report_stream.stream,
        shard.count > 1 ? std::to_string(shard.index) + "/" + std::to_string(shard.count) : std::string());
    // The run has finished by the time with_report's body asks what was lost, since its status is
    // an argument of that call. Reading marks returns before the output folder would be made.
    if (run.options.run.detect)
        return with_report(run_detect(run, environment, report), report, environment.err);
    if (auto stop = make_output_folder(run, environment))
        return *stop;
    // Either end being a standard stream is enough to take this road, so the sweep below is
    // reached only when both ends are files.
    if (run.from_stdin || run.to_stdout)
        return with_report(run_in_memory(run, environment, report), report, environment.err);
    // The plan holds just this run's share by now, so the sweep is not handed pictures that belong
    // to other shards.
    sweep_stale_staging(run.plan.pictures);
    return with_report(run_pictures(run, environment, report), report, environment.err);
}

} // namespace quillora
