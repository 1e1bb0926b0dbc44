#pragma once

#include "base/settings.h"
#include "export/encode.h"
#include "metadata/metadata.h"
#include "picture/resize.h"
#include "watermark/stamp.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

inline constexpr std::string_view kBatchProgram = "quillora-batch";
inline constexpr int kMaxJobs = 256;

// Everything one batch run is asked to do, as the command line gave it.
struct BatchOptions {
    std::string text; // UTF-8, never empty once parsed
    std::string font_stem { kStartFont };
    int font_size = kStartFontSize;
    int rotation = kStartRotation;
    int transparency = kStartTransparency;
    Layout layout = Layout::Tiled;
    std::string assets_dir; // empty: ./assets, then the installed fonts
    ImageFormat format = ImageFormat::Jpeg;
    int quality = kStartQuality;
    int jobs = 0; // 0: one per core
    MetadataPolicy metadata = MetadataPolicy::Safe;
    bool overwrite = false;
    bool recursive = false;
    std::string output_dir;
    std::vector<std::string> inputs;

    // The web copy: chroma of JPEG, the size to scale to before stamping.
    ChromaSubsampling subsampling = ChromaSubsampling::S420;
    FitSize resize;
};

enum class CommandAction { Run, Help, Version, Error };

// What the command line asks for. For Help and Version, `message` is the text for standard
// output; for Error it is the diagnostic for standard error (without a trailing newline);
// `exit_status` is what the program ends with unless it runs.
struct ParsedCommand {
    CommandAction action = CommandAction::Error;
    BatchOptions options;
    std::string message;
    int exit_status = 2;
};

// Parses the arguments after the program name. Pure: looks at no file and no environment.
[[nodiscard]] ParsedCommand parse_options(std::span<const std::string> arguments);

[[nodiscard]] std::string batch_help_text();
[[nodiscard]] std::string batch_version_text();

} // namespace quillora
