// The options of where the mark goes: the single line's place, margin and fit, and the tiled
// pattern that covers the picture.

#include "cli/option_sections.h"
#include "cli/option_values.h"
#include "cli/options.h"
#include "cli/recipe_fields.h"

#include <optional>

namespace quillora {

namespace {

    // Turns the text given for the placement and covering options into fields of
    // options.mark.request, and describes those options in one table. An apply function parses one
    // value and stores it, or returns an Error that says what would have been accepted. A check
    // function looks at how settings combine, so it has to run once the values it compares are in,
    // whatever their order on the command line. A recipe function writes the final settings out as
    // text. The functions keep no state of their own: they meet in the BatchOptions passed to
    // them, and the table ties them to the option names.
    constexpr std::array<std::pair<std::string_view, Anchor>, 10> kAnchors { {
        { "default", Anchor::Default },
        { "top-left", Anchor::TopLeft },
        { "top", Anchor::Top },
        { "top-right", Anchor::TopRight },
        { "left", Anchor::Left },
        { "center", Anchor::Center },
        { "right", Anchor::Right },
        { "bottom-left", Anchor::BottomLeft },
        { "bottom", Anchor::Bottom },
        { "bottom-right", Anchor::BottomRight },
    } };
    // The same names as in kAnchors, without their values and with default last, for the table's
    // choices. A place added to one list has to be added to the other, and to the message in
    // apply_position.
    constexpr std::string_view kAnchorNames[] = { "top-left", "top", "top-right", "left", "center", "right",
        "bottom-left", "bottom", "bottom-right", "default" };

    // Sets the anchor and leaves the layout alone; check_position compares the two later.
    Status apply_position(BatchOptions& options, std::string_view value)
    {
        return choose(options.mark.request.placement.anchor, value, kAnchors,
            "top-left, top, top-right, left, center, right, bottom-left, bottom, bottom-right or default");
    }

    // Tries the percentage form first and whole pixels second. Both share the margin field, and
    // margin_relative says which unit it holds: 2% is stored as 2 with the flag on, a plain pixel
    // count as itself with the flag off.
    Status apply_margin(BatchOptions& options, std::string_view value)
    {
        if (const auto share = percent(value, kMarginShareRange.low, kMarginShareRange.high, true)) {
            options.mark.request.placement.margin = *share;
            options.mark.request.placement.margin_relative = true;
            return success();
        }
        if (const auto pixels = whole_in(value, kMarginRange.low, kMarginRange.high)) {
            options.mark.request.placement.margin = *pixels;
            // Switched off by hand, because an earlier margin may have left it on: after 2%, a
            // margin of 40 pixels would otherwise be read as 40 percent.
            options.mark.request.placement.margin_relative = false;
            return success();
        }
        // Reached when neither form could be read within its range. Nothing has been stored by
        // then, so the message can give both ranges without anything to undo.
        return Error { "must be pixels from " + std::to_string(kMarginRange.low) + " to "
            + std::to_string(kMarginRange.high) + " or a percentage of the shorter side from "
            + std::to_string(kMarginShareRange.low) + "% to " + std::to_string(kMarginShareRange.high) + "%, not "
            + in_quotes(value) };
    }

    constexpr std::array<std::pair<std::string_view, Fit>, 2> kFits { {
        { "shrink", Fit::Shrink },
        { "clip", Fit::Clip },
    } };
    constexpr std::string_view kFitNames[] = { "shrink", "clip" };

    Status apply_fit(BatchOptions& options, std::string_view value)
    {
        return choose(options.mark.request.placement.fit, value, kFits, "shrink or clip");
    }

    // Takes no value; the unnamed parameter is there because the table's apply functions share one
    // signature. It can turn covering on but not off.
    Status apply_cover(BatchOptions& options, std::string_view)
    {
        options.mark.request.cover.on = true;
        return success();
    }

    // Reads one or two numbers: 1,0.5 gives gap_x 1 and gap_y 0.5, while 2 alone gives 2 for both.
    Status apply_spacing(BatchOptions& options, std::string_view value)
    {
        const auto parts = comma_parts(value);
        // Three or more parts leave gap_x empty, which is how too many numbers are refused further
        // down. parts[0] is read without a test, so comma_parts has to give at least one part.
        const auto gap_x = parts.size() <= 2 ? decimal_number(parts[0]) : std::nullopt;
        // Without exactly two parts the second gap copies the first, and with it the first one's
        // failure.
        const auto gap_y = parts.size() == 2 ? decimal_number(parts[1]) : gap_x;
        const auto [low, high] = kSpacingRange;
        // Both gaps are tested before either is stored, so a bad second number leaves the earlier
        // pair whole. The empty tests come first because the comparisons read the values.
        if (!gap_x || !gap_y || *gap_x > high || *gap_y > high)
            return Error { "must be X[,Y]: gaps of " + std::to_string(low) + " to " + std::to_string(high)
                + " text heights between copies and between rows, not " + in_quotes(value) };
        options.mark.request.cover.gap_x = *gap_x;
        options.mark.request.cover.gap_y = *gap_y;
        return success();
    }

    using Given = std::span<const OptionDef* const>;

    // --position alone implies the single layout; only a tiled layout asked for is wrong.
    Status check_position(const BatchOptions& options, Given)
    {
        // Sees the final layout, not how it came about. The single layout that --position implies
        // must therefore be set before the checks run, or --position alone would be refused here.
        if (options.mark.request.layout != Layout::Single)
            return Error { "--position places the single line: it cannot go with --layout tiled" };
        return success();
    }

    // Shared by --margin and --fit, which is why the message names both. Writing --position
    // default does not help: it leaves the same anchor as giving no place.
    Status check_placing(const BatchOptions& options, Given)
    {
        if (options.mark.request.placement.anchor == Anchor::Default)
            return Error { "--margin and --fit need a named --position (such as bottom-right)" };
        return success();
    }

    Status check_cover(const BatchOptions& options, Given)
    {
        if (options.mark.request.layout != Layout::Tiled)
            return Error { "--cover makes the tiled pattern cover the picture: it needs --layout tiled" };
        return success();
    }

    // The layout is not tested here: cover.on is switched on by --cover, whose own check_cover
    // asks for the tiled layout.
    Status check_spacing(const BatchOptions& options, Given)
    {
        if (!options.mark.request.cover.on)
            return Error { "--spacing sets the gaps of the covering pattern: it needs --cover" };
        return success();
    }

    // What each option adds to the recipe.
    // With --margin and --fit, which place the line too.
    void recipe_position(const BatchOptions& options, RecipeFields& fields)
    {
        // Keeps the unit with the margin, so that 2 percent and 2 pixels do not give the same
        // recipe.
        const Placement& placement = options.mark.request.placement;
        // The anchor goes in as its enum number. Reordering the Anchor values would change the
        // recipe of unchanged options, and --update would then make those outputs again.
        fields.add("position",
            std::to_string(int(placement.anchor)) + " " + std::to_string(placement.margin)
                + (placement.margin_relative ? "%" : "px") + " " + (placement.fit == Fit::Shrink ? "shrink" : "clip"));
    }

    // With --spacing, its gaps.
    void recipe_cover(const BatchOptions& options, RecipeFields& fields)
    {
        // With covering off the gaps are left out, so they cannot change the recipe of a picture
        // they do not affect.
        const CoverPattern& cover = options.mark.request.cover;
        fields.add(
            "cover", cover.on ? std::to_string(cover.gap_x) + "," + std::to_string(cover.gap_y) : std::string("off"));
    }

    // Margin, fit and spacing have no recipe function in their rows because recipe_position and
    // recipe_cover write them. A new setting that changes the picture has to go into one of these
    // or get its own. The line breaks inside the raw strings are part of the text, so their
    // continuation lines start at the left edge; indenting them would put spaces into the help.
    constexpr OptionDef kOptions[] = {
        {
            .long_name = "position",
            .value_name = "PLACE",
            .section = OptionSection::Marks,
            .summary = "the single line's place on the picture",
            .details = R"(the single line's place (and the single layout,
unless --layout is given): top-left, top, top-right,
left, center, right, bottom-left, bottom,
bottom-right, or default (from 60 % of the width
and 75 % of the height) (default: {default}))",
            .kind = ValueKind::Choice,
            .default_value = "default",
            .choices = kAnchorNames,
            .apply = apply_position,
            .manual
            = R"(The single line's place, which asks for the single layout unless \fB\-\-layout\fR is given: \fBtop-left\fR, \fBtop\fR, \fBtop-right\fR, \fBleft\fR,
\fBcenter\fR, \fBright\fR, \fBbottom-left\fR, \fBbottom\fR, \fBbottom-right\fR, or
\fBdefault\fR (from 60\~% of the width and 75\~% of the height, as the window places it)
(default: {default}). Placed by the shaped text's ink box, with outline and shadow.)",
            .recipe = recipe_position,
            .check = check_position,
        },
        {
            .long_name = "margin",
            .value_name = "N|N%",
            .section = OptionSection::Marks,
            .summary = "a named place's distance from the edges, in pixels or percent",
            .details = R"(a named place's distance from the edges: pixels,
or percent of the shorter side (default: {default};
0 for the default place))",
            .kind = ValueKind::Compound,
            .range = option_range(kMarginRange),
            .default_value = "2%",
            .apply = apply_margin,
            .manual
            = R"(A named place's distance from the edges, in pixels or percent of the shorter side (default: {default};
the window's \fBdefault\fR place keeps none).)",
            .check = check_placing,
        },
        {
            .long_name = "fit",
            .value_name = "shrink|clip",
            .section = OptionSection::Marks,
            .summary = "what a line too large for its place does",
            .details = R"(a line too large for a named place: shrink makes
the font smaller until it fits (down to 8 px),
clip keeps the size (default: {default}))",
            .kind = ValueKind::Choice,
            .default_value = "shrink",
            .choices = kFitNames,
            .apply = apply_fit,
            .manual = R"(For a named place: \fBshrink\fR makes the font smaller until the line fits inside the
margins (not below 8 pixels), \fBclip\fR keeps the size and cuts the line at the edges
(default: {default}).)",
            .manual_lists_choices = true,
            .check = check_placing,
        },
        {
            .long_name = "cover",
            .section = OptionSection::Marks,
            .summary = "the tiled pattern covers the whole picture at any angle",
            .details = R"(the tiled pattern covers the whole picture at any
angle and aspect, laid out from the shaped text
(otherwise the window's grid))",
            .apply = apply_cover,
            .manual = R"(The tiled pattern covers the whole picture at every angle and aspect: its layer is the bounding
box of the picture turned back, copies of the text stand apart by their shaped ink width and a
gap, every other row moved by half a copy (otherwise the window's grid).)",
            .recipe = recipe_cover,
            .check = check_cover,
        },
        {
            .long_name = "spacing",
            .value_name = "X[,Y]",
            .section = OptionSection::Marks,
            .summary = "with --cover, the gaps between copies and rows in text heights",
            .details = R"(with --cover, the blank between copies and between
rows in text heights, {range} (default: {default}))",
            .kind = ValueKind::Compound,
            .range = option_range(kSpacingRange),
            .default_value = "1,0.5",
            .apply = apply_spacing,
            .manual = R"(With \fB\-\-cover\fR, the blank between copies and between rows in text heights (ascender
plus descender), {range}; one number sets both (default: {default}).)",
            .check = check_spacing,
        },
    };

} // namespace

// The table lives as long as the program, so the span and pointers to its rows stay valid.
std::span<const OptionDef> mark_place_options() { return kOptions; }

} // namespace quillora
