// The options of a logo beside the text, or in its place.

#include "cli/option_sections.h"
#include "cli/option_values.h"
#include "cli/options.h"
#include "cli/recipe_fields.h"

namespace quillora {

namespace {

    using Given = std::span<const OptionDef* const>;

    // Keeps the path only; whether it names a readable picture is not looked at here. recipe_logo
    // uses logo_digest instead, which must be filled from the file before the recipe is made.
    Status apply_logo(BatchOptions& options, std::string_view value)
    {
        // An empty path is the sign for "no logo" in check_logo_size and recipe_logo, so it cannot
        // be accepted as a value.
        if (value.empty())
            return Error { "must name a PNG, WebP or SVG file" };
        options.mark.logo = value;
        return success();
    }

    // The last character picks the form: "10%" is a share of the picture's shorter side, "200" a
    // height in pixels. Both end up in logo_size.value, and relative says which of the two that
    // number is.
    Status apply_logo_size(BatchOptions& options, std::string_view value)
    {
        // A value ending in a percent sign is settled here, errors included: share_of_side does
        // the parsing and its status is returned, so the pixel message below is not reached.
        if (value.ends_with('%')) {
            options.mark.request.logo_size.relative = true;
            return share_of_side(options.mark.request.logo_size.value, value);
        }
        if (const auto pixels = whole_in(value, kLogoPixelsRange.low, kLogoPixelsRange.high)) {
            options.mark.request.logo_size = { double(*pixels), false };
            // Writes both members at once. The false matters when a share was set before: after
            // "10%" and then "200", a relative flag left standing would turn 200 pixels into 200
            // percent.
            return success();
        }
        // The bounds are taken from kLogoPixelsRange, the range the value was tested against, so
        // the message follows when the range changes.
        return Error { "must be the logo's height in pixels from " + std::to_string(kLogoPixelsRange.low) + " to "
            + std::to_string(kLogoPixelsRange.high)
            + " or a percentage of the picture's shorter side (such as 10%), not " + in_quotes(value) };
    }

    // Depends on mark.logo, which another option sets, so it must run after the values are
    // applied; then --logo-size may stand before or after --logo.
    Status check_logo_size(const BatchOptions& options, Given)
    {
        if (options.mark.logo.empty())
            return Error { "--logo-size sets the logo's height: it needs --logo" };
        return success();
    }

    // The logo by its content, so that a changed file under the same name makes the output again.
    void recipe_logo(const BatchOptions& options, RecipeFields& fields)
    {
        // The field is there with or without a logo, with "none" for its absence. As the digest
        // stands for the file, a renamed logo with the same digest leaves the recipe unchanged.
        fields.add("logo", options.mark.logo.empty() ? std::string("none") : options.mark.logo_digest);
    }

    void recipe_logo_size(const BatchOptions& options, RecipeFields& fields)
    {
        // The unit is part of the text, so equal numbers of different kinds stay apart:
        // std::to_string writes a double with six decimals, giving "10.000000%" for a share of 10
        // and "10.000000px" for a height of 10.
        fields.add("logo size",
            std::to_string(options.mark.request.logo_size.value)
                + (options.mark.request.logo_size.relative ? "%" : "px"));
    }

    // The range shown for --logo-size is built from the same constant that apply_logo_size tests
    // against, so the help cannot drift from the parser. Only --logo-size has a check: a logo
    // without a size is fine, a size without a logo is not.
    constexpr OptionDef kOptions[] = {
        {
            .long_name = "logo",
            .value_name = "FILE",
            .section = OptionSection::Marks,
            .summary = "a PNG, WebP or SVG left of the text, or in its place",
            .details = R"(a PNG or WebP with alpha, or an SVG drawn at the
size it is stamped: left of the text (half a text
height between, its middle on the text's lines),
or in the text's place without --text. Opacity,
place, margin, fit, tiling and rotation apply to
the whole mark; colour, outline and shadow to the
text only: the logo keeps its own colours. Tiled,
copies of the mark stand as --cover lays them out)",
            .kind = ValueKind::File,
            .apply = apply_logo,
            .manual = R"(A PNG or WebP with alpha (read with the same checks as any picture), or an SVG drawing rendered
at the size it is stamped. With text, logo and text form one mark: the logo left of the text,
half a text height between them, its middle on the middle of the text's lines; without
\fB\-\-text\fR (or with an empty one) the logo takes the text's place. Opacity, place, margin, fit
(which lowers the logo too), tiling and rotation apply to the whole mark; colour, outline and
shadow to the text only, the logo keeps its own colours. Tiled, copies of the mark stand as
\fB\-\-cover\fR lays them out (its gaps, on the window's layer without \fB\-\-cover\fR). A file that
is no such picture stops the run before any picture is read (exit status 2).)",
            .recipe = recipe_logo,
        },
        {
            .long_name = "logo-size",
            .value_name = "N|N%",
            .section = OptionSection::Marks,
            .summary = "the logo's height, in pixels or percent of the shorter side",
            .details = R"(the logo's height: pixels ({range}), or percent
of the picture's shorter side (default: twice the
text's size); no side beyond the picture's longer
side)",
            .kind = ValueKind::Compound,
            .range = option_range(kLogoPixelsRange),
            .apply = apply_logo_size,
            .manual = R"(The logo's height: pixels ({range}), or percent of the picture's shorter side (default:
twice the text's size). Its aspect is kept, and no side is drawn longer than the picture's
longer side.)",
            .recipe = recipe_logo_size,
            .check = check_logo_size,
        },
    };

} // namespace

// Points into the static table above. Its name, kOptions, is also used in other option files; the
// unnamed namespace keeps them from clashing.
std::span<const OptionDef> logo_options() { return kOptions; }

} // namespace quillora
