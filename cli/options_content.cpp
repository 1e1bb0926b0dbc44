// The options of what the mark says beyond the window's choices, and presets.

#include "cli/option_sections.h"
#include "cli/option_values.h"
#include "cli/options.h"
#include "cli/recipe_fields.h"

namespace quillora {

namespace {

    // Face numbers run from 0 to 65535. The setter and the table entry both use this constant, so
    // the limit that is applied and the one declared with the option cannot drift apart.
    constexpr SettingRange kFontIndexRange { 0, 0xffff };

    // Hands the text to whole_into with the range and the field to fill, and returns its status
    // unchanged, so this setter adds no message of its own.
    Status apply_font_index(BatchOptions& options, std::string_view value)
    {
        return whole_into(options.mark.font.index, value, kFontIndexRange);
    }

    // Takes every text, the empty one included. Empty is also the field's initial value, so giving
    // "" leaves the same state as not giving the option.
    Status apply_missing(BatchOptions& options, std::string_view value)
    {
        // The assignment copies the characters, so the options do not depend on how long the
        // viewed argument lives.
        options.mark.missing = value;
        return success();
    }

    // Read by the parser itself, before the command line.
    Status apply_preset(BatchOptions&, std::string_view) { return success(); }

    // Only stores the path and touches no file, which keeps parsing pure.
    Status apply_save_preset(BatchOptions& options, std::string_view value)
    {
        // An empty save_preset is the field's initial value, so an empty name could not be told
        // from the option not being given.
        if (value.empty())
            return Error { "must name a file" };
        options.run.save_preset = value;
        return success();
    }

    // What each option adds to the recipe.
    void recipe_font_index(const BatchOptions& options, RecipeFields& fields)
    {
        // Added at the default too, as "0", so the recipe states the face whether or not it was
        // chosen.
        fields.add("font index", std::to_string(options.mark.font.index));
    }

    // Adds the text as it stands, even when empty, so two runs that differ only in this text add
    // different values.
    void recipe_missing(const BatchOptions& options, RecipeFields& fields)
    {
        fields.add("missing", options.mark.missing);
    }

    // Designated initializers must follow the order in which OptionDef declares its members. The
    // "0" for font-index repeats FontChoice's initial index, so change both together. In the raw
    // strings a line break is part of the text, and the first parenthesis followed by a quote ends
    // it: in "{default}))" the first parenthesis is still text. The two preset options have no
    // recipe function and are barred from presets.
    constexpr OptionDef kOptions[] = {
        {
            .long_name = "font-index",
            .value_name = "N",
            .section = OptionSection::MarkContent,
            .summary = "the face of a .ttc collection",
            .details = R"(the face of a .ttc collection, from 0 (default: {default}))",
            .kind = ValueKind::Whole,
            .range = option_range(kFontIndexRange),
            .default_value = "0",
            .apply = apply_font_index,
            .manual = R"(The face of a .ttc collection, from 0 (default: {default}).)",
            .recipe = recipe_font_index,
        },
        {
            .long_name = "missing",
            .value_name = "TEXT",
            .section = OptionSection::MarkContent,
            .summary = "what a field the picture lacks becomes",
            .details = R"(what a field the picture lacks becomes, where the
field has no {name|fallback} of its own (default:
nothing, and a warning))",
            .kind = ValueKind::Text,
            .apply = apply_missing,
            .manual = R"(What a field the picture lacks becomes, for every field without a stand-in of its own
(\fB{artist|Ana Lima}\fR) (default: nothing, and the picture's line warns of the fields that came out empty).)",
            .recipe = recipe_missing,
        },
        {
            .long_name = "preset",
            .value_name = "FILE",
            .section = OptionSection::MarkContent,
            .summary = "read options from a file; the command line overrides them",
            .details = R"(read options from FILE: one "option = value" a
line, "#" comments; the command line overrides it)",
            .kind = ValueKind::File,
            .in_preset = false,
            .apply = apply_preset,
            .manual = R"(Read options from \fIFILE\fR: one "\fIoption\fR = \fIvalue\fR" a line, keys the long option
names without dashes, "#" comments. An unquoted value runs to the end of the line (up to a "#"
after a blank); a quoted value is a TOML string. The command line overrides the preset
wherever \fB\-\-preset\fR stands.)",
            .role = OptionRole::Preset,
        },
        {
            .long_name = "save-preset",
            .value_name = "FILE",
            .section = OptionSection::MarkContent,
            .summary = "write the options given to a file",
            .details = R"(write the options given to FILE (without INPUT and
--output, nothing else is done); never onto a
picture of the run nor what is not a regular file)",
            .kind = ValueKind::File,
            .in_preset = false,
            .apply = apply_save_preset,
            .manual
            = R"(Write the options given to \fIFILE\fR, and say so on standard error with how many; without INPUT and
\fB\-\-output\fR nothing else is done. The file is written whole or not at all, as pictures are. A
\fIFILE\fR that is an input or an output of the run, a symbolic link, or anything but a regular file
(a device, a pipe) is refused before anything is written.)",
        },
    };

} // namespace

// The span refers to the constexpr array, which has static storage, so it stays valid for the
// whole run and its length follows the table.
std::span<const OptionDef> mark_content_options() { return kOptions; }

} // namespace quillora
