// The planned pictures as files, several at a time, each within the memory it may take.

#include "cli/batch_run.h"

#include "base/cgroup.h"
#include "base/parallel.h"
#include "cli/hints.h"
#include "cli/memory_budget.h"
#include "cli/rerun.h"
#include "cli/runner.h"
#include "picture/raw_decode.h"
#include "road/road_memory.h"

#include <algorithm>
#include <csignal>

namespace quillora {

namespace {

    int cores() { return usable_cpus(); }

    // The pictures' records and what the stamps said, one each, filled in by the jobs.
    struct PictureResults {
        std::vector<Warnings> warnings;
        std::vector<std::string> undrawn;
        std::vector<StampNotes> notes;
        std::vector<FileRecord> records;

        explicit PictureResults(const Plan& plan)
            : warnings(plan.pictures.size())
            , undrawn(plan.pictures.size())
            , notes(plan.pictures.size())
            , records(plan.pictures.size())
        {
            for (std::size_t i = 0; i < records.size(); ++i)
                records[i] = { .input = plan.pictures[i].input, .output = plan.pictures[i].output };
        }
    };

    // One job's work on one picture: kept by a rerun, or stamped within its share of memory.
    struct FileJob {
        const PreparedRun& run;
        const PictureRecipe& recipe;
        MemoryBudget& memory;
        std::optional<std::int64_t> memory_limit; // what the hard limits leave, read once
        ProgressReport& progress;
        PictureResults& results;

        Status operator()(Result<Font>& font, std::size_t at) const
        {
            const PlannedPicture& picture = run.plan.pictures[at];
            FileRecord& record = results.records[at];
            const auto start = std::chrono::steady_clock::now();
            if (auto kept = rerun_keeps(picture, run.options, run.recipe_id)) {
                record.status = FileStatus::Skipped;
                record.reason = std::move(*kept);
                return success();
            }
            if (!font)
                return Error { "cannot load the font: " + with_hint(font.failure()) };
            Status status = success();
            {
                const std::int64_t needed = job_memory_estimate(picture.input, encode_for(picture, recipe.encode));
                // Past a hard limit the kernel kills the whole run: such a picture fails alone.
                if (auto refused = past_memory_limit(needed, memory_limit))
                    return Error { std::move(*refused) };
                const MemoryBudget::Share share(memory, needed);
                // Developing a RAW file takes long: the progress line says so meanwhile.
                const bool raw = is_raw_file(picture.input);
                if (raw)
                    progress.developing(+1);
                Warned<Status> written = watermark_file(picture, *font, recipe, &results.notes[at]);
                status = std::move(written.value);
                results.warnings[at] = std::move(written.warnings);
                results.undrawn[at] = missing_characters_warning(font->take_missing_characters());
                if (raw)
                    progress.developing(-1);
            }
            if (status) {
                record.status = FileStatus::Written;
                describe_output(picture.output, record);
            }
            record.ms = ms_since(start);
            return status;
        }
    };

    // The summary line and the exit status once the jobs have ended.
    int finish_run(const PreparedRun& run, const BatchEnvironment& environment, ProgressReport& progress,
        Outcomes& outcomes, int count, int started)
    {
        RunCounts& counts = outcomes.counts;
        counts.not_started = count - started;
        outcomes.report.summary(counts, started < count);
        std::string summary = summary_line(counts.written, counts.failed, counts.skipped, counts.warned);
        if (started < count) {
            summary += "; interrupted, " + std::to_string(count - started)
                + " not started (to finish the job, run the same command with --skip-existing)";
            progress.finish(summary);
            return environment.stop_signal && environment.stop_signal->load() == SIGHUP ? 129 : 130;
        }
        if (run.options.run.verbose && counts.warned > 0)
            progress.line(std::string(kBatchProgram) + ": " + metadata_warnings_meaning(counts.warned));
        if (!run.options.run.quiet)
            progress.finish(summary);
        return exit_status(counts);
    }

} // namespace

int run_pictures(const PreparedRun& run, const BatchEnvironment& environment, JsonReport& report)
{
    const BatchOptions& options = run.options;
    const int total = static_cast<int>(run.problems.size() + run.plan.pictures.size());
    if (total == 0 && run.skipped.empty() && !options.run.quiet)
        say(environment.err, "no files found in the inputs");
    ProgressReport progress(environment.err, environment.terminal && !options.run.quiet, total);
    Outcomes outcomes { options, progress, report, {} };
    for (const auto& file : run.skipped)
        outcomes.add({ .input = file.path, .status = FileStatus::Skipped, .reason = file.reason }, {});
    for (const auto& problem : run.problems) {
        outcomes.add({ .input = problem.path, .reason = problem.reason }, {});
        progress.advance();
    }

    const PictureRecipe recipe = recipe_for(options, run.logo);
    const int count = static_cast<int>(run.plan.pictures.size());
    const int jobs = std::clamp(options.run.jobs > 0 ? options.run.jobs : cores(), 1, std::max(1, count));
    // The cores are shared out between the jobs for the pixel loops inside each picture.
    const int inner_workers = std::max(1, cores() / jobs);
    PictureResults results(run.plan);
    // Three quarters of what is free now: the rest for the system and for this program itself.
    MemoryBudget memory(available_memory() / 4 * 3);
    const FileJob job { run, recipe, memory, memory_limit_room(), progress, results };
    const auto make_worker = [&]() -> PictureWork {
        set_worker_count(inner_workers);
        auto font = std::make_shared<Result<Font>>(Font::load(run.font_file, options.mark.request.font_size, run.face));
        return [&job, font](int index) { return job(*font, static_cast<std::size_t>(index)); };
    };
    const auto finished = [&](int index, const Status& status) {
        const auto at = static_cast<std::size_t>(index);
        FileRecord& record = results.records[at];
        if (status) {
            outcomes.noted(record, results.notes[at]);
        } else {
            record.status = FileStatus::Failed;
            record.reason = status.error();
        }
        outcomes.add(record, results.warnings[at], results.undrawn[at]);
        progress.advance();
    };
    const int started = run_in_parallel(count, jobs, make_worker, finished, environment.stop);
    set_worker_count(0);
    return finish_run(run, environment, progress, outcomes, count, started);
}

} // namespace quillora
