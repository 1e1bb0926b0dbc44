/*
 * Decides whether an output that already exists can stay, using a fingerprint of the run's
 * options. The options are gathered into named lines and hashed into a recipe; an update run keeps
 * an output when it is no older than its input and the recipe read from it equals the current one.
 * Skipping existing files needs neither test.
 */
#include "cli/rerun.h"

#include "metadata/recipe.h"

#include <QCryptographicHash>

#include <filesystem>
#include <system_error>

namespace quillora {

namespace fs = std::filesystem;

// An option that changes the output but is not added here would let rerun_keeps hold on to an
// outdated picture.
std::string recipe_text(const BatchOptions& options)
{
    // One field a line, named, so that no two option sets give the same text.
    std::string fields;
    const auto add = [&](const char* name, const std::string& value) {
        fields.append(name).append("=").append(value).push_back('\n');
    };
    add("text", options.text);
    add("font", options.font_stem);
    add("font file", options.font_file);
    add("font family", options.font_family);
    add("font index", std::to_string(options.font_index));
    add("missing", options.missing);
    add("size", std::to_string(options.font_size));
    add("rotation", std::to_string(options.rotation));
    add("transparency", std::to_string(options.transparency));
    add("layout", options.layout == Layout::Tiled ? "tiled" : "single");
    // The marks: every field that changes pixels.
    const auto color = [](const Rgba& c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
    };
    const MarkStyle& style = options.style;
    add("size share", std::to_string(options.relative_size));
    // An automatic color leaves out the stored one, so changing a color that is not in use keeps
    // the recipe the same. Shadow and cover do likewise when off.
    add("color", style.auto_color ? std::string("auto") : color(style.color));
    add("outline", std::to_string(style.outline.width) + " " + color(style.outline.color));
    add("shadow",
        style.shadow.on ? std::to_string(style.shadow.dx) + " " + std::to_string(style.shadow.dy) + " "
                + std::to_string(style.shadow.blur) + " " + color(style.shadow.color)
                        : std::string("none"));
    // The anchor goes in as its enumerator's number, so reordering that enumeration changes the
    // recipe of unchanged settings. The unit is written too, which keeps a margin of 5% apart from
    // one of 5px.
    add("position",
        std::to_string(int(options.placement.anchor)) + " " + std::to_string(options.placement.margin)
            + (options.placement.margin_relative ? "%" : "px") + " "
            + (options.placement.fit == Fit::Shrink ? "shrink" : "clip"));
    add("cover",
        options.cover.on ? std::to_string(options.cover.gap_x) + "," + std::to_string(options.cover.gap_y)
                         : std::string("off"));
    // The logo by its content, so that a changed file under the same name makes the output again.
    add("logo", options.logo.empty() ? std::string("none") : options.logo_digest);
    add("logo size", std::to_string(options.logo_size.value) + (options.logo_size.relative ? "%" : "px"));
    // Indexed by the value of options.format, so the order must follow the enumerators of
    // ImageFormat, and a new format needs its name here.
    constexpr const char* kFormats[] = { "jpg", "png", "webp", "avif", "tiff" };
    add("format", options.same_format ? "same" : kFormats[static_cast<int>(options.format)]);
    add("quality", std::to_string(options.quality));
    add("subsampling", options.subsampling == ChromaSubsampling::S420 ? "420" : "444");
    // A size of 1200 by 800 gives "1200x800", or "1200x800!" when enlarging is allowed.
    add("resize",
        options.resize.empty() ? std::string("none")
                               : std::to_string(options.resize.width) + "x" + std::to_string(options.resize.height)
                + (options.resize.enlarge ? "!" : ""));
    // Which half of a RAW+JPEG shot is taken: under one name, the two give other pixels.
    add("pairs", options.pairs == Pairs::Jpeg ? "jpeg" : options.pairs == Pairs::Raw ? "raw" : "both");
    add("metadata",
        options.metadata == MetadataPolicy::Safe      ? "safe"
            : options.metadata == MetadataPolicy::All ? "all"
                                                      : "none");
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::fromStdString(fields), QCryptographicHash::Sha256).toHex();
    // The version stands outside the hash but is part of the compared text, so outputs of another
    // version do not count as up to date.
    return std::string(kBatchProgram) + " " + QUILLORA_VERSION + " sha256:" + digest.toStdString();
}

// Runs that skip existing files write a recipe as well, though rerun_keeps never reads it for
// them; a later update run can then judge those outputs.
bool writes_recipe(const BatchOptions& options) { return options.recipe || options.update || options.skip_existing; }

// Returns the reason for keeping the output, or nothing when the picture has to be made. A failed
// file query also gives nothing, so doubt leads to making it again.
std::optional<std::string> rerun_keeps(
    const PlannedPicture& picture, const BatchOptions& options, const std::string& recipe)
{
    if (!options.skip_existing && !options.update)
        return std::nullopt;
    std::error_code error;
    // Does not follow links, so a symbolic link whose target is gone still counts as existing.
    const fs::file_status status = fs::symlink_status(picture.output, error);
    if (error || !fs::exists(status))
        return std::nullopt;
    // Wins when both options are set: existence is enough, whatever the times or the recipe.
    if (options.skip_existing)
        return "exists";
    const auto output_time = fs::last_write_time(picture.output, error);
    // The order matters: the first test of error belongs to the output's time, the last to the
    // input's, which is read in between. Equal times pass; an input from 10:05 with an output from
    // 10:00 does not.
    if (error || fs::last_write_time(picture.input, error) > output_time || error)
        return std::nullopt;
    // Catches an output newer than its input but made with other options.
    if (read_recipe(picture.output) != recipe)
        return std::nullopt;
    return "up to date";
}

} // namespace quillora
