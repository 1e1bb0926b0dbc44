#include "cli/batch.h"

#include "base/cgroup.h"
#include "base/parallel.h"
#include "base/settings.h"
#include "cli/discover.h"
#include "cli/memory_budget.h"
#include "cli/output_folder.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "cli/runner.h"
#include "cli/watermark_file.h"
#include "picture/raw_decode.h"
#include "watermark/font_lookup.h"

#include <QFile>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    constexpr std::size_t kConflictsShown = 20;

    void say(std::FILE* err, const std::string& line) { print_line(err, std::string(kBatchProgram) + ": " + line); }

    // The font file: --font's file or family, else the stem in --assets as given, else ./assets,
    // else the installed copy's fonts.
    Result<FontFile> choose_font_file(const BatchOptions& options, const BatchEnvironment& environment)
    {
        if (!options.font_file.empty())
            return FontFile { options.font_file, options.font_index };
        if (!options.font_family.empty())
            return find_installed_font(options.font_family);
        const auto file = [&](const QString& path) { return FontFile { QFile::encodeName(path).toStdString(), 0 }; };
        if (!options.assets_dir.empty())
            return file(font_path(QFile::decodeName(options.assets_dir.c_str()), options.font_stem));
        const QString local = font_path(QStringLiteral("assets"), options.font_stem);
        if (QFile::exists(local) || environment.installed_assets.empty())
            return file(local);
        const QString installed = font_path(QString::fromStdString(environment.installed_assets), options.font_stem);
        return file(QFile::exists(installed) ? installed : local);
    }

    TextTemplate text_template(const std::string& text)
    {
        auto fields = parse_text_template(text);
        return fields ? std::move(*fields) : TextTemplate {};
    }

    int cores() { return usable_cpus(); }

} // namespace

int run_batch(const BatchOptions& options, const BatchEnvironment& environment)
{
    std::FILE* err = environment.err;

    // The font is the same for every picture: if it cannot load, nothing can be done.
    const auto chosen = choose_font_file(options, environment);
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

    const fs::path output_root(options.output_dir);
    const Discovery found = discover_inputs(options.inputs, options.recursive, output_root);
    const Plan plan = plan_outputs(found.pictures, output_root, options.format, options.overwrite);
    if (!plan.conflicts.empty()) {
        for (std::size_t i = 0; i < std::min(plan.conflicts.size(), kConflictsShown); ++i)
            say(err, plan.conflicts[i]);
        if (plan.conflicts.size() > kConflictsShown)
            say(err, "... and " + std::to_string(plan.conflicts.size() - kConflictsShown) + " more");
        say(err, "nothing was written");
        return 2;
    }

    std::error_code error;
    fs::create_directories(output_root, error);
    if (error || !fs::is_directory(output_root)) {
        say(err,
            "cannot make the output folder " + output_root.string() + ": "
                + (error ? error.message() : std::string("not a folder")));
        return 2;
    }
    sweep_stale_staging(plan.pictures);

    const int total = static_cast<int>(found.problems.size() + plan.pictures.size());
    if (total == 0)
        say(err, "no files found in the inputs");
    ProgressReport progress(err, environment.terminal, total);
    int written = 0;
    int failed = 0;
    for (const auto& problem : found.problems) {
        progress.line(std::string(kBatchProgram) + ": " + problem.path.string() + ": " + problem.reason);
        progress.advance();
        ++failed;
    }

    PictureRecipe recipe {
        .request = { .text = QString::fromStdString(options.text),
            .font_size = options.font_size,
            .rotation = options.rotation,
            .transparency = options.transparency,
            .layout = options.layout },
        .encode = { .format = options.format,
            .quality = options.quality,
            .subsampling = options.subsampling,
            .metadata = options.metadata },
        .existing = options.overwrite ? Existing::Replace : Existing::Keep,
        // The options were checked when parsed, the text's fields with them.
        .text = text_template(options.text),
        .missing = options.missing,
        .resize = options.resize,
    };
    // Without fields the text is the same for every picture: filled in once, here.
    if (!recipe.text.has_fields())
        recipe.request.text = QString::fromStdString(fill_text(recipe.text, {}, {}));
    const int count = static_cast<int>(plan.pictures.size());
    const int jobs = std::clamp(options.jobs > 0 ? options.jobs : cores(), 1, std::max(1, count));
    // The cores are shared out between the jobs for the pixel loops inside each picture.
    const int inner_workers = std::max(1, cores() / jobs);

    std::vector<std::string> warnings(plan.pictures.size());
    // Three quarters of what is free now: the rest for the system and for this program itself.
    MemoryBudget memory(available_memory() / 4 * 3);
    const auto make_worker = [&]() -> PictureWork {
        set_worker_count(inner_workers);
        auto font = std::make_shared<Result<Font>>(Font::load(font_file, options.font_size, face));
        return [&, font](int index) -> Status {
            if (!*font)
                return Error { "cannot load the font: " + font->error() };
            const auto at = static_cast<std::size_t>(index);
            const PlannedPicture& picture = plan.pictures[at];
            const MemoryBudget::Share share(memory, job_memory_estimate(picture.input, recipe.encode));
            const bool raw = is_raw_file(picture.input);
            if (raw)
                progress.developing(+1);
            const Status done = watermark_file(picture, **font, recipe, &warnings[at]);
            if (raw)
                progress.developing(-1);
            return done;
        };
    };
    const auto finished = [&](int index, const Status& status) {
        const PlannedPicture& picture = plan.pictures[static_cast<std::size_t>(index)];
        if (const std::string& warning = warnings[static_cast<std::size_t>(index)]; !warning.empty())
            progress.line(std::string(kBatchProgram) + ": " + picture.input.string() + ": warning: " + warning);
        if (status) {
            ++written;
        } else {
            ++failed;
            progress.line(std::string(kBatchProgram) + ": " + picture.input.string() + ": " + status.error());
        }
        progress.advance();
    };
    const int started = run_in_parallel(count, jobs, make_worker, finished, environment.stop);
    set_worker_count(0);

    std::string summary = summary_line(written, failed);
    if (started < count) {
        summary += "; interrupted, " + std::to_string(count - started) + " not started";
        progress.finish(summary);
        return environment.stop_signal && environment.stop_signal->load() == SIGHUP ? 129 : 130;
    }
    progress.finish(summary);
    return failed > 0 ? 1 : 0;
}

} // namespace quillora
