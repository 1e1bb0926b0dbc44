// The options of the window's own watermark: text, font, size, turn, alpha, layout.

#include "cli/option_sections.h"
#include "cli/option_values.h"
#include "cli/options.h"
#include "cli/recipe_fields.h"
#include "road/text_fields.h"
#include "watermark/font_lookup.h"

namespace quillora {

namespace {

    // Turns the values of the watermark's own options into fields of options.mark, describes the
    // options in a table and writes the settings into the recipe. An apply function parses and
    // stores one value or returns an Error; --size-of also has a check, because the --size it
    // depends on may come after it. The recipe functions read back the stored fields and not the
    // words typed, so different spellings of one setting give the same recipe. transparency_option
    // lets other code find one row of the shared table by its apply function.
    Status apply_text(BatchOptions& options, std::string_view value)
    {
        // The parsed fields are thrown away: the call is there to refuse a bad template while the
        // options are read. The text itself is stored unfilled, since the fields take their values
        // from each picture.
        if (auto fields = parse_text_template(value); !fields)
            return Error { ": " + fields.error() };
        options.mark.text = value;
        return success();
    }

    // A path rather than a name: it has a folder in it or a font file's ending.
    bool names_font_file(std::string_view value)
    {
        // A slash anywhere is enough, so fonts/mark counts as a path without any ending. Nothing
        // is looked up on disk.
        if (value.find('/') != std::string_view::npos)
            return true;
        // The comparison is exact, so the endings are listed in lower and in upper case. A mixed
        // one such as Mark.Ttf without a folder is not taken for a file and goes on to the family
        // test.
        for (const std::string_view ending : { ".ttf", ".otf", ".ttc", ".TTF", ".OTF", ".TTC" })
            if (value.ends_with(ending))
                return true;
        return false;
    }

    // Builds the list for the error message from kFontTypes, as "Name" (stem) with commas between,
    // so a font added to that table shows up in the message by itself.
    std::string font_choices()
    {
        std::string list;
        for (const auto& entry : kFontTypes) {
            // An empty list means this is the first entry, which gets no comma before it.
            if (!list.empty())
                list += ", ";
            list.append("\"").append(entry.display_name).append("\" (").append(entry.stem).append(")");
        }
        return list;
    }

    // Tries the meanings in a fixed order: a known name or stem, then a font file, then an
    // installed family. A known name therefore wins over an installed family of the same name, and
    // fonts/a:b.ttf is a file although it has a colon, because the path test comes before the
    // colon test.
    Status apply_font(BatchOptions& options, std::string_view value)
    {
        // Clears what an earlier --font may have set, so that at most one of file and family is
        // filled. The stem is not cleared and keeps its last value beside a file or a family, so
        // code that picks the font has to look at those two first.
        options.mark.font.file.clear();
        options.mark.font.family.clear();
        if (const auto stem = font_stem(value)) {
            options.mark.font.stem = *stem;
            return success();
        }
        if (names_font_file(value)) {
            options.mark.font.file = value;
            return success();
        }
        // A name with a colon after its first character is taken as Family:style without asking
        // whether it is installed; that has to come out when the font is loaded. A bare name must
        // be installed now. Calling front() is allowed because a colon was found, so the value is
        // not empty.
        if ((value.find(':') != std::string_view::npos && value.front() != ':')
            || is_installed_family(std::string(value))) {
            options.mark.font.family = value;
            return success();
        }
        return Error { "must be one of " + font_choices()
            + ", a font file (.ttf, .otf, .ttc) or an installed family (\"Family\" or \"Family:style\"), not "
            + in_quotes(value) };
    }

    // Takes a share such as 4% or a size in pixels. A relative_size above 0 marks the share form
    // and 0 the pixel form; check_size_of relies on this.
    Status apply_size(BatchOptions& options, std::string_view value)
    {
        if (value.ends_with('%'))
            return share_of_side(options.mark.request.relative_size, value);
        // Drops a share left by an earlier --size. Without this, 4% followed by a size in pixels
        // would still count as a percentage, and check_size_of would let --size-of through.
        options.mark.request.relative_size = 0;
        // The message from whole_into speaks of whole numbers in a range, so the percentage form
        // is added to it here.
        if (auto done = whole_into(options.mark.request.font_size, value, kFontSizeRange); !done)
            return Error { done.error() + " (or a percentage of the picture's shorter side, such as 4%)" };
        return success();
    }

    // Read in both directions: apply_size_of goes from the name to the side, recipe_size_of from
    // the side back to the name. Renaming an entry therefore changes the recipe as well as the
    // command line.
    constexpr std::array<std::pair<std::string_view, SizeSide>, 3> kSizeSides { {
        { "short", SizeSide::Short },
        { "long", SizeSide::Long },
        { "width", SizeSide::Width },
    } };
    constexpr std::string_view kSizeSideNames[] = { "short", "long", "width" };

    // Stores the side without asking for a percentage size, which may still follow on the command
    // line; check_size_of asks for it afterwards.
    Status apply_size_of(BatchOptions& options, std::string_view value)
    {
        return choose(options.mark.request.relative_side, value, kSizeSides, "short, long or width");
    }

    Status check_size_of(const BatchOptions& options, std::span<const OptionDef* const>)
    {
        // A relative_size of 0 means the size is in pixels, where a side would have no effect.
        // Refusing it tells the user so, instead of dropping the option in silence.
        if (options.mark.request.relative_size <= 0)
            return Error { "--size-of says which side a percentage --size is a share of: it needs --size N% (such as "
                           "--size 4%)" };
        return success();
    }

    // The window turns 0 to 180 counter-clockwise; the batch tool also turns clockwise.
    constexpr SettingRange kBatchRotationRange { -kRotationRange.high, kRotationRange.high };

    // The lower end of the range is the window's upper end negated, not the window's own lower
    // end: with 180 as the high value, -180 to 180 is accepted.
    Status apply_rotation(BatchOptions& options, std::string_view value)
    {
        return whole_into(options.mark.request.rotation, value, kBatchRotationRange);
    }

    // Its address also identifies the option: transparency_option looks for the row whose apply is
    // this function. Using it in a second row, or wrapping it in another function, would upset
    // that search.
    Status apply_transparency(BatchOptions& options, std::string_view value)
    {
        return whole_into(options.mark.request.transparency, value, kTransparencyRange);
    }

    constexpr std::array<std::pair<std::string_view, Layout>, 2> kLayouts { {
        { "tiled", Layout::Tiled },
        { "single", Layout::Single },
    } };
    // The names alone, for the table's choices; they have to follow kLayouts and the message in
    // apply_layout.
    constexpr std::string_view kLayoutNames[] = { "tiled", "single" };

    // The field set here is the one that check_position and check_cover compare with their
    // options, so a new layout has to be considered there too.
    Status apply_layout(BatchOptions& options, std::string_view value)
    {
        return choose(options.mark.request.layout, value, kLayouts, "tiled or single");
    }

    // Keeps the folder's name without looking whether it exists or holds any fonts.
    Status apply_assets(BatchOptions& options, std::string_view value)
    {
        if (value.empty())
            return Error { "must name a folder" };
        options.mark.font.assets_dir = value;
        return success();
    }

    // What each option adds to the recipe.
    void recipe_text_field(const BatchOptions& options, RecipeFields& fields) { fields.add("text", options.mark.text); }

    // Writes all three fields, the empty ones too, so a file and a family of the same name still
    // give different recipes. The font file goes in by its name, not by its contents.
    void recipe_font(const BatchOptions& options, RecipeFields& fields)
    {
        fields.add("font", options.mark.font.stem);
        fields.add("font file", options.mark.font.file);
        fields.add("font family", options.mark.font.family);
    }

    // Both forms are written, though one of them decides the size. With a share the pixel field
    // holds whatever it had before, as apply_size does not touch it on that path.
    void recipe_size(const BatchOptions& options, RecipeFields& fields)
    {
        fields.add("size", std::to_string(options.mark.request.font_size));
        fields.add("size share", std::to_string(options.mark.request.relative_size));
    }

    // Only a side other than the shorter one, so that earlier recipes stay the same.
    void recipe_size_of(const BatchOptions& options, RecipeFields& fields)
    {
        // The sides in the table differ, so at most one entry matches. For the shorter side no
        // field is added at all, not even an empty one, since an extra field would change the
        // recipe as well.
        for (const auto& [name, side] : kSizeSides)
            if (side == options.mark.request.relative_side && side != SizeSide::Short)
                fields.add("size side", std::string(name));
    }

    void recipe_rotation(const BatchOptions& options, RecipeFields& fields)
    {
        fields.add("rotation", std::to_string(options.mark.request.rotation));
    }

    // --opacity sets the same field.
    void recipe_transparency(const BatchOptions& options, RecipeFields& fields)
    {
        fields.add("transparency", std::to_string(options.mark.request.transparency));
    }

    void recipe_layout(const BatchOptions& options, RecipeFields& fields)
    {
        // Whatever is not tiled is written as single. A third layout would need a word of its own
        // here, or its outputs would pass for single ones.
        fields.add("layout", options.mark.request.layout == Layout::Tiled ? "tiled" : "single");
    }

    // The help for the percentage form of --size, which the row points to through other_form. It
    // describes the form but does not parse it: that is the first branch of apply_size, and the
    // two have to agree.
    constexpr OptionForm kSizeShare {
        .value_name = "N%",
        .section = OptionSection::Marks,
        .details = "font size as a share of each picture's shorter side\n"
                   "(or the side --size-of names), rounded, from {low}\n"
                   "pixels up to that side (not held to {high});\n"
                   "--verbose says the size used",
        .manual = "Font size as a share of each picture's shorter side (or the side \\fB\\-\\-size\\-of\\fR names), "
                  "rounded half up,\nfrom {low} pixels up to "
                  "that side: not held to {high} pixels as a size in pixels is. \\fB\\-\\-verbose\\fR says the size "
                  "used.",
    };

    // These texts are ordinary strings, not raw ones, so the backslashes of the manual's markup
    // are doubled and line breaks are written as \n. The defaults for size, rotation and
    // transparency are made from the start constants, so the help follows when a constant changes.
    // Text has no default because it must be given unless a logo stands alone. Size-of is the row
    // with a check, as it makes sense beside a certain form of another option.
    constexpr OptionDef kOptions[] = {
        {
            .long_name = "text",
            .short_name = 't',
            .value_name = "TEXT",
            .section = OptionSection::Watermark,
            .summary = "the watermark text, with fields filled in from each picture",
            .details = "the watermark text (required, not empty, unless\n--logo stands alone)",
            .kind = ValueKind::Text,
            .apply = apply_text,
            .manual = "The watermark text; required, not empty, unless \\fB\\-\\-logo\\fR stands alone.",
            .recipe = recipe_text_field,
            .role = OptionRole::Text,
        },
        {
            .long_name = "font",
            .value_name = "NAME",
            .section = OptionSection::Watermark,
            .summary = "the font: a name, a file stem, a font file or an installed family",
            .details = "Arial, Impact, \"Times New Roman\", \"Lucida Sans\" or\n"
                       "\"Courier New\", or a font file stem such as times\n"
                       "(default: {default}); or a font file (.ttf, .otf,\n"
                       ".ttc), or an installed family: bare for its regular\n"
                       "face (\"DejaVu Serif\") or as \"Family:style\"\n"
                       "(\"DejaVu Serif:bold\"). Characters the font lacks\n"
                       "are drawn from the installed fonts that have them",
            .kind = ValueKind::Text,
            .default_value = start_font_name(),
            .apply = apply_font,
            .manual
            = "Arial, Impact, \"Times New Roman\", \"Lucida Sans\" or \"Courier New\", or a font file stem such\n"
              "as \\fBtimes\\fR (default: {default}); or a font file (.ttf, .otf, .ttc), or an installed "
              "family:\n"
              "bare for its regular face (\"DejaVu Serif\"), or as \"\\fIFamily\\fR:\\fIstyle\\fR\" (\"DejaVu "
              "Serif:bold\";\n"
              "an unknown style is an error that lists the family's styles). Characters the font lacks are drawn "
              "from\n"
              "the installed fonts that have them; a file's line warns of those no installed font draws.",
            .recipe = recipe_font,
        },
        {
            .long_name = "size",
            .value_name = "N",
            .section = OptionSection::Watermark,
            .summary = "the font size in pixels, or N% of each picture's shorter side",
            .details = "font size in pixels, {range} (default: {default})",
            .kind = ValueKind::Whole,
            .range = option_range(kFontSizeRange),
            .default_value = kNumberText<kStartFontSize>,
            .apply = apply_size,
            .manual = "Font size in pixels, {range} (default: {default}).",
            .other_form = &kSizeShare,
            .recipe = recipe_size,
        },
        {
            .long_name = "size-of",
            .value_name = "SIDE",
            .section = OptionSection::Watermark,
            .summary = "the side a percentage --size is a share of: the shorter, the longer or the width",
            .details = "with --size N%, the picture's side it is a share of:\n"
                       "short (the shorter side), long (the longer side) or\n"
                       "width (default: {default}); refused without N%",
            .kind = ValueKind::Choice,
            .default_value = "short",
            .choices = kSizeSideNames,
            .apply = apply_size_of,
            .manual = "With \\fB\\-\\-size\\fR \\fIN\\fR\\fB%\\fR, the picture's side the size is a share of: "
                      "\\fBshort\\fR (the shorter\nside), \\fBlong\\fR (the longer side) or \\fBwidth\\fR "
                      "(default: {default}). A size in pixels has no side:\nthe option is refused without a "
                      "percentage \\fB\\-\\-size\\fR.",
            .manual_lists_choices = true,
            .recipe = recipe_size_of,
            .check = check_size_of,
        },
        {
            .long_name = "rotation",
            .value_name = "N",
            .section = OptionSection::Watermark,
            .summary = "the turn of the tiled pattern in degrees, counter-clockwise (negative: clockwise)",
            .details = "turn of the tiled pattern in degrees, counter-\nclockwise, {range}; negative turns clockwise\n"
                       "(default: {default})",
            .kind = ValueKind::Whole,
            .range = option_range(kBatchRotationRange),
            .default_value = kNumberText<kStartRotation>,
            .apply = apply_rotation,
            .manual = "Turn of the tiled pattern in degrees, counter-clockwise, {range}: a negative turn is "
                      "clockwise\n(the window turns 0 to 180 only) (default: {default}).",
            .recipe = recipe_rotation,
        },
        {
            .long_name = "transparency",
            .value_name = "N",
            .section = OptionSection::Watermark,
            .summary = "the alpha of the text, from invisible to solid",
            .details = "alpha of the text, {low} invisible to {high} solid\n(default: {default})",
            .kind = ValueKind::Whole,
            .range = option_range(kTransparencyRange),
            .default_value = kNumberText<kStartTransparency>,
            .apply = apply_transparency,
            .manual = "Alpha of the text, {low} invisible to {high} solid (default: {default}).",
            .recipe = recipe_transparency,
        },
        {
            .long_name = "layout",
            .value_name = "LAYOUT",
            .section = OptionSection::Watermark,
            .summary = "the text tiled over the whole picture, or a single line",
            .details = "tiled (the text repeated over the whole picture) or\nsingle (once, towards the lower "
                       "right)\n(default: {default})",
            .kind = ValueKind::Choice,
            .default_value = "tiled",
            .choices = kLayoutNames,
            .apply = apply_layout,
            .manual = "The text repeated over the whole picture, or once towards the lower right (default: "
                      "{default}).",
            .manual_lists_choices = true,
            .recipe = recipe_layout,
        },
        {
            .long_name = "assets",
            .value_name = "DIR",
            .section = OptionSection::Watermark,
            .summary = "the folder holding the font files",
            .details = "folder holding the font files <stem>.ttf\n(default: ./assets, else the installed fonts)",
            .kind = ValueKind::Folder,
            .apply = apply_assets,
            .manual = "Folder holding the font files \\fIstem\\fR.ttf (default: ./assets, else the installed fonts).",
        },
    };

} // namespace

// Gives a view of the rows, which exist for the whole run, so callers may keep pointers to them.
std::span<const OptionDef> watermark_options() { return kOptions; }

// Searches option_table() by apply function and not by name, so renaming the option does not break
// it. The pointer leads into that shared table and not into kOptions above: code that compares
// options by address would not recognise a row from here as the parser's.
const OptionDef* transparency_option()
{
    // The table's own copy, which is the one the parser hands out.
    for (const OptionDef& option : option_table())
        if (option.apply == apply_transparency)
            return &option;
    // Reached when the shared table has no row that uses apply_transparency, so the result may be
    // null and a caller has to allow for it or be sure that the row is there.
    return nullptr;
}

} // namespace quillora
