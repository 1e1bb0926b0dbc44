#pragma once

#include "base/result.h"
#include "base/settings.h"
#include "cli/discover.h"
#include "cli/plan.h"
#include "export/encode.h"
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
inline constexpr int kMaxLogoPixels = 20000;

// Everything one batch run is asked to do, as the command line gave it.
struct BatchOptions {
    std::string text; // UTF-8, never empty once parsed unless a logo stands alone
    std::string font_stem { kStartFont };
    int font_size = kStartFontSize;
    int rotation = kStartRotation;
    int transparency = kStartTransparency;
    Layout layout = Layout::Tiled;
    std::string assets_dir; // empty: ./assets, then the installed fonts
    ImageFormat format = ImageFormat::Jpeg;
    bool same_format = false; // --format same: each input's format where we write it, else format (JPEG)
    int quality = kStartQuality;
    int jobs = 0; // 0: one per core
    MetadataPolicy metadata = MetadataPolicy::Safe;
    bool overwrite = false;
    bool recursive = false;
    std::string output_dir;
    std::vector<std::string> inputs;

    // Camera folders: which files are taken (globs on the path below the INPUT folder).
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    bool verbose = false; // also name skipped files and metadata warnings, and what the marks chose

    // Output names: a template of {stem}, {ext}, {parent}, {n}; the ending is the format's.
    std::string name_template { kDefaultNameTemplate };

    // Reruns: what to do with the outputs of earlier runs.
    bool skip_existing = false; // an output that exists is done
    bool update = false; // make again only outputs older than their input or of other options
    bool recipe = false; // write quillora:Recipe even without the two above

    // Job runners: lists, shares, reports.
    std::string files_from; // "-": standard input
    bool null_separated = false;
    int shard_index = 0;
    int shard_count = 1;
    std::string report; // "-": standard output
    bool quiet = false; // only failures on standard error
    bool dry_run = false; // print the plan, write nothing
    // What the mark says beyond the window's choices: a font by file or family, fields.
    std::string font_file; // --font naming a .ttf, .otf or .ttc file; font_stem is then unused
    std::string font_family; // --font naming a fontconfig "Family:style"
    int font_index = 0; // the face in a collection
    std::string missing; // what a field the picture lacks becomes
    std::string save_preset; // --save-preset FILE

    // Marks: colour, outline and shadow, size and place relative to the picture.
    MarkStyle style;
    double relative_size = 0; // --size N%: percent of the shorter side; 0: font_size in pixels
    Placement placement;
    CoverPattern cover;
    // The web copy: chroma of JPEG, the size to scale to before stamping; which half of a
    // RAW+JPEG shot is taken.
    ChromaSubsampling subsampling = ChromaSubsampling::S420;
    ResizeTarget resize;
    Pairs pairs = Pairs::Jpeg;
    // A logo beside the text, or alone when there is none.
    std::string logo; // the file, as given
    LogoSize logo_size; // its height; 0: twice the text's
    std::string logo_digest; // SHA-256 of its bytes, once it is read: the recipe counts its content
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
