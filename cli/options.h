#pragma once

#include "base/result.h"
#include "base/settings.h"
#include "cli/discover.h"
#include "cli/plan.h"
#include "cli/shard.h"
#include "export/encode.h"
#include "invisible/mark_key.h"
#include "metadata/metadata.h"
#include "picture/resize.h"
#include "watermark/stamp.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora {

inline constexpr std::string_view kBatchProgram = "quillora-batch";
inline constexpr int kMaxJobs = 256;

// The font a mark is drawn in: one of the window's by its stem (in assets_dir, else ./assets,
// else the installed fonts), or a font file, or an installed family.
struct FontChoice {
    std::string stem { kStartFont };
    std::string assets_dir; // empty: ./assets, then the installed fonts
    std::string file; // a .ttf, .otf or .ttc file; stem is then unused
    std::string family; // a fontconfig "Family:style"
    int index = 0; // the face in a collection
};

// What the mark is: the engine's request (size, turn, alpha, layout, style, place, pattern,
// logo size), the text it is filled from, the font and the logo. The request's text and logo
// are filled in when the run starts.
struct MarkOptions {
    WatermarkRequest request;
    std::string text; // UTF-8, never empty once parsed unless a logo stands alone; may hold fields
    std::string missing; // what a field the picture lacks becomes
    FontChoice font;
    std::string logo; // the file, as given
    std::string logo_digest; // SHA-256 of its bytes, once it is read: the recipe counts its content
    std::string invisible; // the invisible mark's payload; empty: none
    std::string key_file; // the secret the invisible mark is made or found with; empty: the public key
    MarkKey key {}; // read from key_file (or the public key) when the run starts
};

// What is written: the encoding (its recipe filled in at the run), the size to scale to before
// stamping, where and under which names, and whether over what is there.
struct WriteOptions {
    EncodeOptions encode;
    bool same_format = false; // --format same: each input's format where we write it, else encode's (JPEG)
    ResizeTarget resize;
    std::string output_dir;
    // A template of {stem}, {ext}, {parent}, {n}; the ending is the format's.
    std::string name_template { kDefaultNameTemplate };
    bool overwrite = false;
};

// What is read: the INPUTs, which files of their folders (the list read from files_from joins
// the selection at the run), and the share of them this run takes.
struct ReadOptions {
    std::vector<std::string> inputs;
    bool recursive = false;
    Selection selection { .include = {}, .exclude = {}, .skip_companions = true, .pairs = Pairs::Jpeg, .listed = {} };
    std::string files_from; // "-": standard input
    bool null_separated = false;
    Shard shard;
};

// How the run goes: jobs, what it says, its report, what it does with earlier outputs.
struct RunOptions {
    int jobs = 0; // 0: one per core
    bool verbose = false; // also name skipped files and metadata warnings, and what the marks chose
    bool quiet = false; // only failures on standard error
    bool dry_run = false; // print the plan, write nothing
    std::string report; // "-": standard output
    bool skip_existing = false; // an output that exists is done
    bool update = false; // make again only outputs older than their input or of other options
    bool recipe = false; // write quillora:Recipe even without the two above
    std::string save_preset; // --save-preset FILE
    bool detect = false; // read the invisible mark of each INPUT, write nothing
};

// Everything one batch run is asked to do, as the command line gave it, grouped by where each
// value goes.
struct BatchOptions {
    MarkOptions mark;
    WriteOptions write;
    ReadOptions read;
    RunOptions run;
};

// "-" as --output: the one picture goes to standard output.
inline constexpr std::string_view kStandardStream = "-";

enum class CommandAction { Run, Help, Version, Error };

// What the command line asks for. For Help and Version, `message` is the text for standard
// output; for Error it is the diagnostic for standard error (without a trailing newline);
// `exit_status` is what the program ends with unless it runs.
struct ParsedCommand {
    CommandAction action = CommandAction::Error;
    BatchOptions options;
    std::string message;
    int exit_status = 2;
    // Every option given, by long name, with the value it was last given (flags: "true"), in
    // the order first given: what --save-preset writes.
    std::vector<std::pair<std::string, std::string>> given;
};

// Reads a preset file's text; the error says why it cannot be read.
using PresetLoader = std::function<Result<std::string>(const std::string& path)>;

// Parses the arguments after the program name. Pure: looks at no file and no environment;
// `--preset` reads through load_preset (without one it is an error). A preset's options come
// before the command line's wherever `--preset` stands, so the command line overrides them.
[[nodiscard]] ParsedCommand parse_options(std::span<const std::string> arguments);
[[nodiscard]] ParsedCommand parse_options(std::span<const std::string> arguments, const PresetLoader& load_preset);

[[nodiscard]] std::string batch_help_text();
[[nodiscard]] std::string batch_version_text();

} // namespace quillora
