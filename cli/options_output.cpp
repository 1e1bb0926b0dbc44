// The options of what is written: where, under which names, in which format, over what. The
// rerun options (options_rerun.cpp) stand between the two tables in --help.

#include "cli/option_sections.h"
#include "cli/option_values.h"
#include "cli/options.h"
#include "cli/recipe_fields.h"
#include "watermark/color.h"

#include <algorithm>
#include <cctype>

namespace quillora {

namespace {

    // Used both by apply_quality to test the number and by the table to show the range, so a
    // change here reaches the two together.
    constexpr SettingRange kQualityRange { 1, 100 };

    // Records the folder's name only; nothing is created or looked up on disk at this point.
    Status apply_output(BatchOptions& options, std::string_view value)
    {
        if (value.empty())
            return Error { "must name a folder" };
        options.write.output_dir = value;
        return success();
    }

    // The template is judged while the command line is read, so a bad one is reported before it is
    // stored. name_template_problem returns a text when something is wrong and nothing when the
    // template can be used.
    Status apply_name(BatchOptions& options, std::string_view value)
    {
        // The reason comes first and the template is quoted after it, so the user sees which value
        // is meant.
        if (auto problem = name_template_problem(value))
            return Error { *problem + " (in " + in_quotes(value) + ")" };
        options.write.name_template = value;
        return success();
    }

    // Maps each accepted spelling to its format, with two spellings each for JPEG and TIFF. The
    // names must be in lower case, because apply_format lowers the value before the search. "same"
    // is missing on purpose: it is no single format and is dealt with before this table is used.
    constexpr std::array<std::pair<std::string_view, ImageFormat>, 7> kFormats { {
        { "jpeg", ImageFormat::Jpeg },
        { "jpg", ImageFormat::Jpeg },
        { "png", ImageFormat::Png },
        { "webp", ImageFormat::Webp },
        { "avif", ImageFormat::Avif },
        { "tiff", ImageFormat::Tiff },
        { "tif", ImageFormat::Tiff },
    } };
    // The names offered to the user, one spelling per format, plus "same". A new format has to be
    // added here, in kFormats, in the message of apply_format and in kEndings of recipe_format.
    constexpr std::string_view kFormatNames[] = { "jpg", "png", "webp", "avif", "tiff", "same" };

    // Sets two fields that belong together: same_format says whether each input keeps its own
    // format, and encode.format holds the one to write otherwise.
    Status apply_format(BatchOptions& options, std::string_view given)
    {
        // WEBP and Png as well: a format's name is not a file name.
        std::string value(given);
        // The lambda takes an unsigned char because std::tolower is undefined for negative values,
        // which a plain char may hold for bytes outside ASCII.
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
        // Assigned for each value, not just for "same", so a later --format png also ends an
        // earlier --format same.
        options.write.same_format = value == "same";
        if (options.write.same_format) {
            // With "same", JPEG is what remains for inputs whose own format is not among those
            // written, such as HEIC or BMP. Setting it here also drops a format chosen earlier:
            // after "png" and then "same", such inputs must not become PNG.
            options.write.encode.format = ImageFormat::Jpeg;
            return success();
        }
        return choose(options.write.encode.format, value, kFormats, "jpg, png, webp, avif, tiff or same");
    }

    // whole_into does both the parsing and the range test and hands back the status, so 0 and 101
    // are refused here and 1 and 100 are taken.
    Status apply_quality(BatchOptions& options, std::string_view value)
    {
        return whole_into(options.write.encode.quality, value, kQualityRange);
    }

    // The names are compared as text, not as numbers, so this is a choice between two words that
    // happen to be digits.
    constexpr std::array<std::pair<std::string_view, ChromaSubsampling>, 2> kSubsamplings { {
        { "420", ChromaSubsampling::S420 },
        { "444", ChromaSubsampling::S444 },
    } };
    // The table below needs a plain list of names for its choices member, which the pairs above
    // cannot serve as. Both have to list the same values.
    constexpr std::string_view kSubsamplingNames[] = { "420", "444" };

    Status apply_subsampling(BatchOptions& options, std::string_view value)
    {
        return choose(options.write.encode.subsampling, value, kSubsamplings, "420 or 444");
    }

    // Takes a long edge or a box, either with a trailing "!" that allows enlarging; parse_fit_size
    // tells the forms apart and returns nothing when none fits.
    Status apply_resize(BatchOptions& options, std::string_view value)
    {
        const auto size = parse_fit_size(value);
        // The upper bound comes from kMaxFitSide, which the table's range uses too, so the message
        // and the help name the same limit.
        if (!size)
            return Error { "must be a long edge such as 2048, or a box such as 1600x1200, in pixels from 1 to "
                + std::to_string(kMaxFitSide) + " (add ! to enlarge smaller pictures), not " + in_quotes(value) };
        // The whole target is replaced, so the "!" of an earlier size does not carry over: "2048!"
        // followed by "1024" does not enlarge.
        options.write.resize = *size;
        return success();
    }

    // "jpg" is taken as another spelling of "jpeg"; the list of names below offers just the
    // latter, and recipe_pairs writes "jpeg" for both.
    constexpr std::array<std::pair<std::string_view, Pairs>, 4> kPairs { {
        { "jpeg", Pairs::Jpeg },
        { "jpg", Pairs::Jpeg },
        { "raw", Pairs::Raw },
        { "both", Pairs::Both },
    } };
    constexpr std::string_view kPairNames[] = { "jpeg", "raw", "both" };

    // Although listed among the output options, this one acts on the reading side: it fills
    // read.selection, which decides the inputs that are taken.
    Status apply_pairs(BatchOptions& options, std::string_view value)
    {
        return choose(options.read.selection.pairs, value, kPairs, "jpeg, raw or both");
    }

    // A new policy needs an entry here and in kPolicyNames, a word in the message of
    // apply_metadata and a branch in recipe_metadata, whose last branch would otherwise call it
    // "none".
    constexpr std::array<std::pair<std::string_view, MetadataPolicy>, 3> kPolicies { {
        { "safe", MetadataPolicy::Safe },
        { "all", MetadataPolicy::All },
        { "none", MetadataPolicy::None },
    } };
    constexpr std::string_view kPolicyNames[] = { "safe", "all", "none" };

    Status apply_metadata(BatchOptions& options, std::string_view value)
    {
        return choose(options.write.encode.metadata, value, kPolicies, "safe, all or none");
    }

    // Accepts what parse_color accepts, less anything see-through: the background is what
    // transparent pixels are flattened onto, so it has to be solid itself.
    Status apply_background(BatchOptions& options, std::string_view value)
    {
        const auto color = parse_color(value);
        // The order matters: the alpha is read only when a colour was found. "#ff000080" parses
        // but has an alpha of 128, so it gets the same message as a word that is no colour at all.
        if (!color || color->a != 255)
            return Error { "must be an opaque colour (" + std::string(kColorForm) + "), not " + in_quotes(value) };
        // qRgb sets the alpha to 255, which recipe_background relies on when it compares the
        // stored value with white.
        options.write.encode.background = qRgb(color->r, color->g, color->b);
        return success();
    }

    // What each option adds to the recipe.
    void recipe_format(const BatchOptions& options, RecipeFields& fields)
    {
        // Indexed by the enum's number, so the order must be that of ImageFormat's values,
        // starting from 0. A format added to the enum without an ending here would read past the
        // end of the array.
        constexpr const char* kEndings[] = { "jpg", "png", "webp", "avif", "tiff" };
        // same_format has to be asked first: apply_format sets encode.format to JPEG for "same",
        // so the ending alone would give "same" and "jpg" one recipe, though they write different
        // files.
        fields.add(
            "format", options.write.same_format ? "same" : kEndings[static_cast<int>(options.write.encode.format)]);
    }

    // White, the background JPEG always had in effect for opaque pictures, adds nothing, so
    // earlier recipes stay the same text.
    void recipe_background(const BatchOptions& options, RecipeFields& fields)
    {
        // Held as a QRgb, with the alpha in the top byte. The comparison below covers that byte as
        // well, and it matches since both sides are made by qRgb.
        const QRgb background = options.write.encode.background;
        // Only a background other than white is written, so --background white and leaving the
        // option out give the same text. The casts are needed because qRed and its fellows return
        // int, which braces would not narrow to a byte.
        if (background != qRgb(255, 255, 255))
            fields.add("background",
                recipe_color(Rgba { std::uint8_t(qRed(background)), std::uint8_t(qGreen(background)),
                    std::uint8_t(qBlue(background)), 255 }));
    }

    // Written whatever the format is, so changing the quality changes the recipe of a PNG run as
    // well.
    void recipe_quality(const BatchOptions& options, RecipeFields& fields)
    {
        fields.add("quality", std::to_string(options.write.encode.quality));
    }

    void recipe_subsampling(const BatchOptions& options, RecipeFields& fields)
    {
        // Anything that is not S420 is written as "444". That holds for the two values offered
        // now; a third would need its own branch, or two settings would share one text.
        fields.add("subsampling", options.write.encode.subsampling == ChromaSubsampling::S420 ? "420" : "444");
    }

    // Writes the parsed target, not the text the user typed, so spellings that parse to the same
    // target give the same recipe.
    void recipe_resize(const BatchOptions& options, RecipeFields& fields)
    {
        const ResizeTarget& resize = options.write.resize;
        // The "!" is kept because it changes the result for pictures smaller than the target: a
        // box of 1600 by 1200 reads "1600x1200", and "1600x1200!" when it may enlarge.
        fields.add("resize",
            resize.empty()
                ? std::string("none")
                : std::to_string(resize.width) + "x" + std::to_string(resize.height) + (resize.enlarge ? "!" : ""));
    }

    // Which half of a RAW+JPEG shot is taken: under one name, the two give other pixels.
    void recipe_pairs(const BatchOptions& options, RecipeFields& fields)
    {
        // The last branch catches whatever is neither Jpeg nor Raw, so a new value in Pairs would
        // be written as "both" until it gets a branch.
        fields.add("pairs",
            options.read.selection.pairs == Pairs::Jpeg      ? "jpeg"
                : options.read.selection.pairs == Pairs::Raw ? "raw"
                                                             : "both");
    }

    // The words match those of kPolicies, so the recipe reads like the command line. They are part
    // of the recipe text: rewording one makes unchanged settings look changed.
    void recipe_metadata(const BatchOptions& options, RecipeFields& fields)
    {
        const MetadataPolicy policy = options.write.encode.metadata;
        fields.add("metadata",
            policy == MetadataPolicy::Safe      ? "safe"
                : policy == MetadataPolicy::All ? "all"
                                                : "none");
    }

    // Of these options only --format adds to the recipe; the folder and the name template say
    // where a result goes, not what is in it. The default of --name comes from
    // kDefaultNameTemplate, so the help follows that constant.
    constexpr OptionDef kOutput[] = {
        {
            .long_name = "output",
            .short_name = 'o',
            .value_name = "DIR",
            .section = OptionSection::Output,
            .summary = "the folder for the results, created if missing",
            .details = R"(folder for the results (required; created if
missing). Each output is named after its input
with the format's ending; with --recursive the
sub-folders below each INPUT folder are kept)",
            .kind = ValueKind::Folder,
            .apply = apply_output,
            .manual = R"(Folder for the results; required, created if missing.)",
        },
        {
            .long_name = "name",
            .value_name = "TEMPLATE",
            .section = OptionSection::Output,
            .summary = "the outputs' names, from {stem}, {ext}, {parent} and {n}",
            .details = R"(the outputs' names, from {stem} (the input's name
without its ending), {ext} (its ending, lower
case), {parent} (its folder's name) and {n} (its
number in the run, zero-padded); the ending is
the format's (default: {default}))",
            .kind = ValueKind::Text,
            .default_value = kDefaultNameTemplate,
            .apply = apply_name,
            .manual = R"(The outputs' file names (default: \fB{default}\fR), the ending being the format's: \fB{stem}\fR
is the input's name without its ending, \fB{ext}\fR its ending without the dot in lower case,
\fB{parent}\fR the name of its folder, \fB{n}\fR its number in the run (counted before
\fB\-\-shard\fR picks a share, so shares never meet), zero-padded to the count's width. A
file name, not a path: the sub-folders kept with \fB\-\-recursive\fR stay. When two inputs
would still meet, nothing is written and the message names a template that tells them apart.)",
        },
        {
            .long_name = "format",
            .value_name = "FORMAT",
            .section = OptionSection::Output,
            .summary = "the format written, or same: each input's own where it can be",
            .details = R"(jpg, png, webp, avif or tiff (default: {default}); same
keeps each input's format, found from its content,
where it is one of these, else jpg (HEIC, RAW, BMP,
GIF...); the ending follows the format written)",
            .kind = ValueKind::Choice,
            .default_value = "jpg",
            .choices = kFormatNames,
            .apply = apply_format,
            .manual
            = R"(Output format (default: {default}; \fBjpeg\fR and \fBtif\fR are taken too). WebP and AVIF are lossy
and keep alpha; PNG and TIFF keep alpha and 16-bit depth. Each keeps EXIF, XMP and the colour
profile as \fB\-\-metadata\fR says (IPTC only in JPEG, PNG and TIFF). \fBsame\fR writes each
picture in its own format where it is one of these, found from its first bytes as the decoder
finds it (never from its name), and anything else (HEIC, RAW, BMP, GIF...) as JPEG; each
output's ending is the format it is written in, so \fBa.png\fR and \fBa.jpg\fR in one folder
give \fBa.png\fR and \fBa.jpg\fR, where a fixed format would have them meet.)",
            .manual_lists_choices = true,
            .recipe = recipe_format,
        },
    };

    // The choice options point at the short name lists above, which leave out second spellings
    // such as "jpg" for --pairs. The default of --quality is made from kStartQuality by
    // kNumberText and cannot fall behind it, while "420", "jpeg", "white" and "safe" are typed by
    // hand. --overwrite takes no value, so set_flag stands in for an apply function, and it has no
    // recipe, as it does not alter what a picture looks like.
    constexpr OptionDef kWriting[] = {
        {
            .long_name = "quality",
            .value_name = "N",
            .section = OptionSection::Output,
            .summary = "the quality of JPEG, WebP and AVIF",
            .details = R"(quality of JPEG, WebP and AVIF, {range}
(default: {default}))",
            .kind = ValueKind::Whole,
            .range = option_range(kQualityRange),
            .default_value = kNumberText<kStartQuality>,
            .apply = apply_quality,
            .manual = R"(Quality of JPEG, WebP and AVIF, {range} (default: {default}).)",
            .recipe = recipe_quality,
        },
        {
            .long_name = "subsampling",
            .value_name = "S",
            .section = OptionSection::Output,
            .summary = "JPEG chroma: half resolution or full",
            .details = R"(JPEG chroma: 420 (half resolution, the default)
or 444 (full: crisp coloured text edges))",
            .kind = ValueKind::Choice,
            .default_value = "420",
            .choices = kSubsamplingNames,
            .apply = apply_subsampling,
            .manual = R"(JPEG chroma resolution: 420 halves it (default), 444 keeps it whole, so coloured text edges
stay crisp.)",
            .manual_lists_choices = true,
            .recipe = recipe_subsampling,
        },
        {
            .long_name = "resize",
            .value_name = "SIZE",
            .section = OptionSection::Output,
            .summary = "scale down before stamping, to a long edge or into a box",
            .details = R"(scale down before stamping: a long edge (2048) or
a box to fit inside (1600x1200); never enlarges
unless SIZE ends in ! (2048!))",
            .kind = ValueKind::Compound,
            .range = OptionRange { 1, kMaxFitSide },
            .apply = apply_resize,
            .manual = R"(Scale each picture before stamping, so the mark is drawn at the copy's own resolution:
\fISIZE\fR is \fIEDGE\fR, a long edge of \fIEDGE\fR pixels, or \fIW\fRx\fIH\fR, to fit inside
\fIW\fR \(mu \fIH\fR. A picture already
smaller is left as it is unless the size ends in \fB!\fR.)",
            .recipe = recipe_resize,
        },
        {
            .long_name = "pairs",
            .value_name = "WHICH",
            .section = OptionSection::Output,
            .summary = "which half of a shot kept as RAW and JPEG is taken",
            .details = R"(a shot kept as RAW and JPEG (same name, same
folder): jpeg takes the JPEG and skips the RAW
(the default; --verbose names it), raw the RAW,
both both (--name then needs {ext}))",
            .kind = ValueKind::Choice,
            .default_value = "jpeg",
            .choices = kPairNames,
            .apply = apply_pairs,
            .manual = R"(A shot kept as RAW and JPEG (same name, same folder) is one shot: \fBjpeg\fR (the default)
takes the camera's JPEG and skips the RAW (named under \fB\-\-verbose\fR), \fBraw\fR develops
the RAW and skips the JPEG, \fBboth\fR writes both, which needs \fB{ext}\fR in \fB\-\-name\fR.)",
            .manual_lists_choices = true,
            .recipe = recipe_pairs,
        },
        {
            .long_name = "background",
            .value_name = "COLOR",
            .section = OptionSection::Output,
            .summary = "what transparent pixels become in a JPEG",
            .details = R"(the colour a picture with transparency is flattened
onto when written as JPEG, which has no alpha
(an opaque colour as --color takes; default: {default});
PNG, TIFF, WebP and AVIF keep alpha)",
            .kind = ValueKind::Color,
            .default_value = "white",
            .apply = apply_background,
            .manual = R"(The colour a picture with transparency (a PNG cut-out, say) is flattened onto when it is
written as JPEG, which has no alpha: each pixel over it by its alpha, so the colours stored under
transparent pixels never show (any opaque colour \fB\-\-color\fR takes; default: {default}). PNG, TIFF, WebP and AVIF keep alpha and are not flattened.)",
            .recipe = recipe_background,
        },
        {
            .long_name = "metadata",
            .value_name = "POLICY",
            .section = OptionSection::Output,
            .summary = "which metadata the outputs keep",
            .details = R"(safe: as the window saves (no GPS, no thumbnail);
all: also GPS; none: only the colour profile
(default: {default}))",
            .kind = ValueKind::Choice,
            .default_value = "safe",
            .choices = kPolicyNames,
            .apply = apply_metadata,
            .manual = R"(safe: as the window saves (no GPS position, no thumbnail); all: also the GPS position; none:
only the colour profile (default: {default}).)",
            .manual_lists_choices = true,
            .recipe = recipe_metadata,
        },
        {
            .long_name = "overwrite",
            .section = OptionSection::Output,
            .summary = "replace existing output files",
            .details = R"(replace existing output files (otherwise an
existing output is an error for that file); with
--output naming the inputs' own folder, each
picture is replaced by its watermarked copy.
An output that is a symbolic link is replaced by
the file, its target left alone; nothing is
written through a linked sub-folder)",
            .apply = set_flag<&BatchOptions::write, &WriteOptions::overwrite>,
            .manual = R"(Replace existing output files, and a picture by its own output when \fB\-\-output\fR names
the inputs' folder. An output that is a symbolic link is replaced as a link; its target is
left alone.)",
        },
    };

} // namespace

// Kept apart from writing_options so that a caller can put other options between the two; the
// order of entries within each span is the table's.
std::span<const OptionDef> output_options() { return kOutput; }

// Like the span above, this one refers to static data, so it may be kept for as long as the
// program runs.
std::span<const OptionDef> writing_options() { return kWriting; }

} // namespace quillora
