// The options of the mark beyond the window's: the text's colour, alpha, outline and shadow; its
// place and pattern follow in options_placement.cpp.

#include "cli/option_sections.h"
#include "cli/option_values.h"
#include "cli/options.h"
#include "cli/recipe_fields.h"
#include "watermark/color.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillora {

namespace {

    // Colour and auto_color are set together so that the last value given wins. The word "auto" is
    // matched exactly as written; anything else goes to parse_color.
    Status apply_color(BatchOptions& options, std::string_view value)
    {
        if (value == "auto") {
            // The stored colour is left as it was, which does no harm to the recipe:
            // recipe_color_field looks at auto_color first.
            options.mark.request.style.auto_color = true;
            return success();
        }
        const auto color = parse_color(value);
        if (!color)
            return Error { "must be auto, " + std::string(kColorForm) + ", not " + in_quotes(value) };
        options.mark.request.style.color = *color;
        // Without this, "auto" from an earlier value would stay in force and the colour just
        // stored would be passed over.
        options.mark.request.style.auto_color = false;
        return success();
    }

    // Turns a percentage into an alpha from 0 to 255. Despite its name, the field transparency
    // grows with solidity: 0 is invisible and 255 is solid.
    Status apply_opacity(BatchOptions& options, std::string_view value)
    {
        const auto share = percent(value, 0, 100, true);
        if (!share)
            return Error { "must be a percentage from 0% (invisible) to 100% (solid), not " + in_quotes(value) };
        // Adding 0.5 before floor rounds halves up: 50% gives 127.5, then 128, and 30% gives 76.5,
        // then 77. The ends stay within a byte's range, since 0% gives 0 and 100% gives
        // floor(255.5), which is 255.
        options.mark.request.transparency = static_cast<int>(std::floor(*share * 255 / 100 + 0.5));
        return success();
    }

    // Parses the width and the colour first and stores them together at the end, so a wrong value
    // changes nothing. An empty optional stands for "wrong" throughout, and a part left out gets a
    // real default instead.
    Status apply_outline(BatchOptions& options, std::string_view value)
    {
        // Commas separate the parts, so a colour after the width has to be written without them,
        // as in "2,rgb(0 0 0 / 0.5)"; the manual text of --color says the same.
        const auto parts = comma_parts(value);
        const auto [low, high] = kOutlineWidthRange;
        // With more than two parts the width is left empty, and this alone refuses such a value,
        // as the colour below then falls back to black and looks valid. The first part is read
        // without a test for its presence, so comma_parts has to return at least one.
        auto width
            = parts.size() <= 2 ? pixels_or_share(parts[0], kOutlineWidthRange, kOutlineShareRange) : std::nullopt;
        // A share has to be above zero, which the range's inclusive lower end cannot express: "0%"
        // is dropped here and ends in the error below. A width in pixels has no share and passes
        // by.
        if (width && width->share && *width->share <= 0)
            width.reset();
        const auto color = parts.size() == 2 ? parse_color(parts[1]) : std::optional<Rgba> { kBlack };
        if (!width || !color)
            return Error { "must be W[,COLOR]: a width of " + std::to_string(low) + " to " + std::to_string(high)
                + " pixels or above 0% to " + std::to_string(kOutlineShareRange.high)
                + "% of the text size, and a colour (" + std::string(kColorForm) + "), not " + in_quotes(value) };
        // The whole Outline is replaced, so going from "5%" to "3" also clears the old share. That
        // is needed because recipe_length prefers a share to the pixels whenever one is set.
        options.mark.request.style.outline = { width->pixels, *color, width->share };
        return success();
    }

    // Follows the pattern of apply_outline with up to four parts. For "5%,5%,2" both offsets are
    // shares of 5, the blur is 2 pixels and the colour is black, as each part picks its own unit.
    Status apply_shadow(BatchOptions& options, std::string_view value)
    {
        const auto parts = comma_parts(value);
        // Guards the indexing below: with a single part, reading parts[1] would run past the end.
        // It also refuses five parts or more, because dx and dy are then left empty.
        const bool count_ok = parts.size() >= 2 && parts.size() <= 4;
        const auto [low, high] = kShadowOffsetRange;
        const auto dx
            = count_ok ? pixels_or_share(parts[0], kShadowOffsetRange, kShadowOffsetShareRange) : std::nullopt;
        const auto dy
            = count_ok ? pixels_or_share(parts[1], kShadowOffsetRange, kShadowOffsetShareRange) : std::nullopt;
        // A blur left out must be a present, default Length and not an empty optional, which would
        // count as an error in the test below.
        const auto blur = parts.size() >= 3 ? pixels_or_share(parts[2], kShadowBlurRange, kShadowBlurShareRange)
                                            : std::optional<Length> { Length {} };
        const auto color = parts.size() == 4 ? parse_color(parts[3]) : std::optional<Rgba> { kBlack };
        if (!dx || !dy || !blur || !color)
            return Error { "must be DX,DY[,BLUR[,COLOR]]: offsets of " + std::to_string(low) + " to "
                + std::to_string(high) + " pixels, a blur radius of " + std::to_string(kShadowBlurRange.low) + " to "
                + std::to_string(kShadowBlurRange.high) + ", each also as up to "
                + std::to_string(kShadowOffsetShareRange.high) + "% of the text size, and a colour ("
                + std::string(kColorForm) + "), not " + in_quotes(value) };
        // The leading true is Shadow's on flag, without which recipe_shadow would write "none".
        // The values are positional, first the three pixel lengths, then the colour, then the
        // three shares in the same order, so a change in Shadow's members has to be matched here.
        options.mark.request.style.shadow
            = { true, dx->pixels, dy->pixels, blur->pixels, *color, dx->share, dy->share, blur->share };
        return success();
    }

    using Given = std::span<const OptionDef* const>;

    // Hangs on --opacity alone, which is enough, since a clash needs both options to be given.
    Status check_opacity(const BatchOptions&, Given given)
    {
        // Compares addresses, not names: transparency_option() has to return a pointer to the very
        // table entry that given points to. A copy of that entry would not be found and the clash
        // would go unnoticed.
        if (std::find(given.begin(), given.end(), transparency_option()) != given.end())
            return Error { "--opacity and --transparency both set the text's alpha: give one of them" };
        return success();
    }

    // What each option adds to the recipe.
    void recipe_color_field(const BatchOptions& options, RecipeFields& fields)
    {
        // For auto the word itself is written, as the ink depends on each picture and is not known
        // from the options.
        fields.add("color",
            options.mark.request.style.auto_color ? std::string("auto")
                                                  : recipe_color(options.mark.request.style.color));
    }

    // A length as the recipe writes it: pixels as always, a share with its percent sign.
    std::string recipe_length(int pixels, const std::optional<double>& share)
    {
        // A share takes precedence over the pixels. The percent sign keeps the two apart: a share
        // of 5 becomes "5.000000%", while 5 pixels become "5".
        return share ? std::to_string(*share) + "%" : std::to_string(pixels);
    }

    void recipe_outline(const BatchOptions& options, RecipeFields& fields)
    {
        const Outline& outline = options.mark.request.style.outline;
        // Width and colour are joined by a blank in one field, so a change in either alters the
        // recipe.
        fields.add("outline", recipe_length(outline.width, outline.width_share) + " " + recipe_color(outline.color));
    }

    void recipe_shadow(const BatchOptions& options, RecipeFields& fields)
    {
        const Shadow& shadow = options.mark.request.style.shadow;
        // When the shadow is off, its lengths and colour are left out, so leftover values cannot
        // make two equal runs look different. When on, the order is DX, DY, BLUR, colour, as on
        // the command line.
        fields.add("shadow",
            shadow.on ? recipe_length(shadow.dx, shadow.dx_share) + " " + recipe_length(shadow.dy, shadow.dy_share)
                    + " " + recipe_length(shadow.blur, shadow.blur_share) + " " + recipe_color(shadow.color)
                      : std::string("none"));
    }

    // The 140.5 quoted for auto follows from its two inks: white has a luma of 255 and #1a1a1a one
    // of 26, and (255 + 26) / 2 = 140.5. A change of either ink makes that number wrong in both
    // texts. Likewise, the range member covers just the outline's pixel width and the shadow's
    // offsets; the limits for percentages and for BLUR are typed into the texts by hand and have
    // to be edited along with their constants.
    constexpr OptionDef kOptions[] = {
        {
            .long_name = "color",
            .alias = "colour",
            .value_name = "COLOR",
            .section = OptionSection::Marks,
            .summary = "the text's colour, or auto: white or near-black, whichever stands out",
            .details = R"(#rrggbb, #rrggbbaa, #rgb, rgb(R G B[ / A]),
rgba(R,G,B,A) or a CSS colour name (red, navy,
rebeccapurple, ...); auto: white or near-black
(#1a1a1a), whichever differs more from the mean
Rec. 709 luma of the picture under the mark (the
whole picture for tiled, the line's box for
single); white when the luma is at most 140.5
(default: {default}))",
            .kind = ValueKind::Color,
            .default_value = "white",
            .apply = apply_color,
            .manual
            = R"(\fB#\fR\fIrrggbb\fR, \fB#\fR\fIrrggbbaa\fR, \fB#\fR\fIrgb\fR, \fB#\fR\fIrgba\fR, \fBrgb(\fR\fIR G B\fR[\fB / \fR\fIA\fR]\fB)\fR or
\fBrgba(\fR\fIR\fR\fB,\fR\fIG\fR\fB,\fR\fIB\fR\fB,\fR\fIA\fR\fB)\fR (0 to 255 or percentages, alpha 0 to 1 or a percentage; in
\fB\-\-outline\fR and \fB\-\-shadow\fR the form with blanks), one of the CSS Color 4 names, or
\fBauto\fR: white or near-black (#1a1a1a), whichever differs more from the picture under the
mark. The rule: the mean Rec.\~709 luma (0.2126\~R + 0.7152\~G + 0.0722\~B on the stored sRGB
values) of the whole picture for the tiled layout, or of the line's box for the single layout,
sampled on a grid of at most about 512 \(mu 512 points; white when it is at most 140.5, the
midpoint of the two inks' luma (default: {default}).)",
            .recipe = recipe_color_field,
        },
        {
            .long_name = "opacity",
            .value_name = "P%",
            .section = OptionSection::Marks,
            .summary = "the text's alpha as a percentage, instead of --transparency",
            .details = R"(alpha of the text, 0% invisible to 100% solid: the
same as --transparency (give one). A colour's own
alpha is multiplied by it)",
            .kind = ValueKind::Compound,
            .range = OptionRange { 0, 100 },
            .apply = apply_opacity,
            .manual = R"(Alpha of the text, 0% invisible to 100% solid, the same as \fB\-\-transparency\fR
(P \(mu 255 / 100, rounded); the two cannot be given together. Each colour's own alpha is
multiplied by it (both out of 255, rounded).)",
            .check = check_opacity,
        },
        {
            .long_name = "outline",
            .value_name = "W[,COLOR]",
            .section = OptionSection::Marks,
            .summary = "a stroke of W pixels (or W% of the text size) around the glyphs, under the text",
            .details = R"(stroke the glyphs W pixels ({range}) on each side,
under the text, or W% of the text size (above 0% to
50%, at least 1 pixel) (default colour: black))",
            .kind = ValueKind::Compound,
            .range = option_range(kOutlineWidthRange),
            .apply = apply_outline,
            .manual = R"(Strokes the glyphs \fIW\fR pixels ({range}) on each side of their outlines, under the text
(default colour: black). \fIW\fR\fB%\fR (above 0\~% to 50\~%) is a share of the text size the line is drawn at
(after \fB\-\-size\fR \fIN\fR\fB%\fR, before \fB\-\-fit shrink\fR makes it smaller), rounded half up, at least 1
pixel, so one preset strokes alike at any picture size.)",
            .recipe = recipe_outline,
        },
        {
            .long_name = "shadow",
            .value_name = "DX,DY[,BLUR[,COLOR]]",
            .section = OptionSection::Marks,
            .summary = "a blurred copy of the text under it, moved DX right and DY down",
            .details = R"(a copy of the text under it, DX right and DY down
on the picture ({range}), blurred by a radius
of BLUR pixels (0 to 100; about 2 standard
deviations) (default: no blur, black); each of
DX, DY and BLUR may be a percentage of the text
size instead (-100% to 100%, BLUR 0% to 100%),
such as 5%,5%,3%)",
            .kind = ValueKind::Compound,
            .range = option_range(kShadowOffsetRange),
            .apply = apply_shadow,
            .manual = R"(A copy of the text and its outline under it, moved \fIDX\fR pixels right and \fIDY\fR down
on the picture (\-{high} to {high}, also for a turned pattern), blurred by three box passes close to
a Gaussian whose standard deviation is half of \fIBLUR\fR (0 to 100; default 0, colour black).
Each of \fIDX\fR, \fIDY\fR and \fIBLUR\fR may instead be a percentage of the text size the line is drawn
at (after \fB\-\-size\fR \fIN\fR\fB%\fR, before \fB\-\-fit shrink\fR makes it smaller), rounded half away from zero:
\-100\~% to 100\~% for the offsets, 0\~% to 100\~% for the blur; the forms mix (\fB5%,5%,2\fR).)",
            .recipe = recipe_shadow,
        },
    };

} // namespace

// The entries keep the table's order, and their addresses stay valid for the whole run, which
// suits code that tells options apart by pointer, as check_opacity does.
std::span<const OptionDef> mark_options() { return kOptions; }

} // namespace quillora
