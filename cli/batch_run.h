#pragma once

// The pieces of one batch run that its steps share: what is prepared before any picture is
// read, and how each file's end is counted, said and reported.

#include "base/warnings.h"
#include "cli/batch.h"
#include "cli/discover.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/watermark_file.h"
#include "watermark/logo.h"
#include "watermark/text_engine.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillora {

// Everything a run prepares before any picture is read.
struct PreparedRun {
    BatchOptions options; // as given, with the logo's digest once it is read
    QString font_file {};
    FaceChoice face {};
    std::shared_ptr<const Logo> logo {};
    bool from_stdin = false; // the one picture comes from standard input
    bool to_stdout = false; // the one picture goes to standard output
    Plan plan {}; // the pictures of this run's share
    std::vector<SkippedFile> skipped {};
    std::vector<InputProblem> problems {};
    std::string recipe_id {}; // what --update compares earlier outputs with
};

// One line on standard error, after the program's name.
void say(std::FILE* err, const std::string& line);

[[nodiscard]] double ms_since(std::chrono::steady_clock::time_point start);

// The same for every picture of the run: the mark's request with its logo, the encoding with
// its recipe.
[[nodiscard]] PictureRecipe recipe_for(const BatchOptions& options, const std::shared_ptr<const Logo>& logo);

// The size on disk and the dimensions of a file just written, from its header.
void describe_output(const std::filesystem::path& output, FileRecord& record);

// Counts a file's end, tells standard error what it should hear, and reports it.
struct Outcomes {
    const BatchOptions& options;
    ProgressReport& progress;
    JsonReport& report;
    RunCounts counts;

    // With --verbose, what the stamp chose for a picture written.
    void noted(const FileRecord& record, const StampNotes& notes);

    // warning: metadata left out, said with --verbose; undrawn: characters drawn as boxes,
    // said unless --quiet, since the mark itself is wrong.
    void add(const FileRecord& record, const Warnings& warnings, const std::string& undrawn = {});
};

[[nodiscard]] inline int exit_status(const RunCounts& counts) { return counts.failed > 0 ? 1 : 0; }

// The one picture through memory: from standard input, or to standard output.
[[nodiscard]] int run_in_memory(const PreparedRun& run, const BatchEnvironment& environment, JsonReport& report);

// --detect: the pictures found, read for their invisible mark with the run's key.
[[nodiscard]] int run_detect(const PreparedRun& run, const BatchEnvironment& environment, JsonReport& report);

// The planned pictures as files, several at a time.
[[nodiscard]] int run_pictures(const PreparedRun& run, const BatchEnvironment& environment, JsonReport& report);

} // namespace quillora
