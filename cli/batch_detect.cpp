// --detect: each picture found read for its invisible mark, several at a time; nothing written.

#include "cli/batch_run.h"

#include "base/cgroup.h"
#include "base/parallel.h"
#include "cli/memory_budget.h"
#include "cli/runner.h"
#include "cli/shard.h"
#include "invisible/detect.h"
#include "picture/decode.h"
#include "road/road_memory.h"

#include <algorithm>
#include <csignal>
#include <optional>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    // The pictures of this run's share, as the normal run finds them (no output folder to leave out).
    Discovery found_pictures(const PreparedRun& run)
    {
        const ReadOptions& read = run.options.read;
        // Standard input needs no search: it becomes one picture whose relative name is "stdin",
        // and the share test below applies to that name too.
        Discovery found = run.from_stdin ? Discovery { { { fs::path(kStandardStream), fs::path("stdin") } }, {}, {} }
                                         : discover_inputs(read.inputs, read.recursive, {}, read.selection);
        std::erase_if(
            found.pictures, [&](const InputPicture& picture) { return !in_shard(picture.relative, read.shard); });
        // Skipped files and problems go through the same share test, so one that belongs to
        // another share is neither told nor counted here.
        std::erase_if(found.skipped, [&](const SkippedFile& file) { return !in_shard(file.relative, read.shard); });
        std::erase_if(found.problems, [&](const InputProblem& problem) { return !in_shard(problem.path, read.shard); });
        return found;
    }

    // One picture read, decoded with the decoder's own limits, and looked at.
    Status detect_one(
        const PreparedRun& run, const BatchEnvironment& environment, const InputPicture& picture, FileRecord& record)
    {
        // The time covers reading, decoding and detection. An early return on an error leaves ms,
        // and whatever else was not reached yet, at its initial value.
        const auto start = std::chrono::steady_clock::now();
        auto file = run.from_stdin ? read_picture_stream(environment.in) : read_picture_file(picture.path);
        if (!file)
            return Error { file.error() };
        record.bytes = file->size();
        // The encoded bytes are let go right after decoding, so they don't take up memory beside
        // the decoded image during detection.
        auto decoded = decode_picture_bytes(*file);
        *file = QByteArray();
        if (!decoded)
            return Error { decoded.error() };
        record.width = decoded->image.width();
        record.height = decoded->image.height();
        auto detection = detect_invisible(decoded->image, run.options.mark.key);
        if (!detection)
            return Error { detection.error() };
        // A picture without a mark is still a successful reading: mark is set and its payload is
        // empty. Mark and status must be set together, because ended_at dereferences mark in each
        // record that did not fail.
        record.mark = FoundMark { detection->payload, detection->confidence };
        record.status = FileStatus::Read;
        record.ms = ms_since(start);
        return success();
    }

    // Tells each picture's end in the pictures' order, whatever order the jobs end in.
    struct InOrder {
        std::FILE* lines; // standard output, unless the report takes it
        const BatchEnvironment& environment;
        Outcomes& outcomes;
        // One slot per picture, sized before the jobs begin. A job writes just the slot of its own
        // index, so the vector must not grow or move while jobs run.
        std::vector<FileRecord> records;
        std::vector<bool> ended;
        // The first picture not told yet; those before it have been told and counted.
        std::size_t next = 0;
        int marked = 0;
        int unmarked = 0;

        // Marks one picture as ended, then tells as many as now follow without a gap. If three
        // pictures end in the order 2, 0, 1, the first call prints nothing, the second tells 0,
        // and the third tells 1 and 2. The flags, next and the counts have no lock, so calls must
        // come one at a time.
        void ended_at(std::size_t at)
        {
            ended[at] = true;
            for (; next < records.size() && ended[next]; ++next) {
                const FileRecord& record = records[next];
                // A failure goes through add, which counts it and reports it. A reading bypasses
                // add, so its count and its report entry are made here.
                if (record.status == FileStatus::Failed) {
                    outcomes.add(record, {});
                } else {
                    (record.mark->payload ? marked : unmarked) += 1;
                    // The flush after each line lets a reader at the other end of a pipe see a
                    // result as soon as it is told, rather than when the buffer fills.
                    print_line(lines, record.input.string() + ": " + record.mark->payload.value_or("no mark"));
                    std::fflush(lines);
                    outcomes.report.file(record);
                }
                outcomes.progress.advance();
            }
        }
    };

    std::string detect_summary(const InOrder& order, int failed)
    {
        std::string summary
            = std::to_string(order.marked) + " with a mark, " + std::to_string(order.unmarked) + " without";
        return failed > 0 ? summary + ", " + std::to_string(failed) + " failed" : summary;
    }

} // namespace

int run_detect(const PreparedRun& run, const BatchEnvironment& environment, JsonReport& report)
{
    const BatchOptions& options = run.options;
    const Discovery found = found_pictures(run);
    const int count = static_cast<int>(found.pictures.size());
    // Problems count towards the total because each advances the progress below. Skipped files
    // don't advance it, so they are left out.
    ProgressReport progress(
        environment.err, environment.terminal && !options.run.quiet, count + static_cast<int>(found.problems.size()));
    Outcomes outcomes { options, progress, report, {} };
    for (const auto& file : found.skipped)
        outcomes.add({ .input = file.path, .status = FileStatus::Skipped, .reason = file.reason }, {});
    for (const auto& problem : found.problems) {
        outcomes.add({ .input = problem.path, .reason = problem.reason }, {});
        progress.advance();
    }
    // The run still goes on to its report and summary, and ends with status 1 because no mark was
    // found.
    if (count == 0 && found.problems.empty())
        say(environment.err, "no pictures found in the inputs");

    // With --report -, standard output holds the JSON lines alone.
    std::FILE* lines = options.run.report == kStandardStream ? environment.err : environment.out;
    InOrder order { lines, environment, outcomes, std::vector<FileRecord>(found.pictures.size()),
        std::vector<bool>(found.pictures.size()) };
    // The path is filled in beforehand, since detect_one doesn't set it and a failed picture needs
    // it for its message.
    for (std::size_t i = 0; i < found.pictures.size(); ++i)
        order.records[i].input = found.pictures[i].path;
    // No more jobs than pictures, and the max keeps the upper bound at 1 when there are none. With
    // 8 CPUs, 3 pictures and no --jobs, this gives 3 jobs with 8 / 3 = 2 inner workers each; 16
    // jobs on 8 CPUs get 1 each.
    const int jobs = std::clamp(options.run.jobs > 0 ? options.run.jobs : usable_cpus(), 1, std::max(1, count));
    const int inner_workers = std::max(1, usable_cpus() / jobs);
    // The jobs share three quarters of the available memory; the rest stays outside the budget.
    MemoryBudget memory(available_memory() / 4 * 3);
    const auto make_worker = [&]() -> PictureWork {
        set_worker_count(inner_workers);
        return [&](int index) {
            const auto at = static_cast<std::size_t>(index);
            // The share has a name so that it lives until detect_one has returned. An unnamed
            // temporary would end on this line, before the picture is even read.
            const MemoryBudget::Share share(memory, picture_memory_estimate(found.pictures[at].path));
            return detect_one(run, environment, found.pictures[at], order.records[at]);
        };
    };
    // The error must be in the record before ended_at is called, as that call may tell the picture
    // at once. On success detect_one has already set the status.
    const auto finished = [&](int index, const Status& status) {
        const auto at = static_cast<std::size_t>(index);
        if (!status) {
            order.records[at].status = FileStatus::Failed;
            order.records[at].reason = status.error();
        }
        order.ended_at(at);
    };
    const int started = run_in_parallel(count, jobs, make_worker, finished, environment.stop);
    set_worker_count(0);

    RunCounts& counts = outcomes.counts;
    counts.not_started = count - started;
    report.summary(counts, started < count);
    // An interrupted run gives its summary even under --quiet. With 10 pictures found and 6
    // started, it ends in "interrupted, 4 not started".
    if (started < count) {
        progress.finish(detect_summary(order, counts.failed) + "; interrupted, " + std::to_string(count - started)
            + " not started");
        return environment.stop_signal && environment.stop_signal->load() == SIGHUP ? 129 : 130;
    }
    if (!options.run.quiet)
        progress.finish(detect_summary(order, counts.failed));
    // Status 0 needs at least one mark and no picture without one, so 3 with a mark and 1 without
    // give 1, just as a failure does.
    const bool all_marked = order.unmarked == 0 && counts.failed == 0 && order.marked > 0;
    return all_marked ? 0 : 1;
}

} // namespace quillora
