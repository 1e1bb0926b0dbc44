/*
 * Turns the words of a command line, and the preset files it names, into a ParsedCommand to run,
 * to print or to fail with. walk splits the words into INPUTs and option-value pairs, the option
 * table says which options take a value, and apply with apply_mark checks each value and stores it
 * in BatchOptions. Presets go through the same apply before the command line does, so a later
 * setting replaces an earlier one. Checks that need several options at once wait until all words
 * are read. In the helpers that return an optional message or command, an empty result means that
 * nothing went wrong and parsing goes on.
 */
#include "cli/options.h"

#include "base/escape.h"
#include "base/settings.h"
#include "cli/preset.h"
#include "road/text_fields.h"
#include "watermark/color.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace quillora {

namespace {

    // Names an option inside the parser, whichever spelling it was given by. A new option needs an
    // enumerator here, a row in kOptions, a case in apply or apply_mark, and its lines in
    // batch_help_text.
    enum class Key {
        Text,
        Font,
        Size,
        Rotation,
        Transparency,
        Layout,
        Assets,
        Format,
        Quality,
        Jobs,
        Metadata,
        Output,
        Overwrite,
        Recursive,
        Help,
        Version,
        // camera folders
        Include,
        Exclude,
        Verbose,
        // output names
        Name,
        // reruns
        SkipExisting,
        Update,
        Recipe,
        // job runners
        FilesFrom,
        Null,
        ShardOf,
        Report,
        Quiet,
        DryRun,
        // What the mark says: a font by file or family, fields, presets.
        FontIndex,
        Missing,
        Preset,
        SavePreset,
        // Marks
        Color,
        Opacity,
        Outline,
        Shadow,
        Position,
        Margin,
        Fit,
        Cover,
        Spacing,
        // The web copy.
        Subsampling,
        Resize,
        Pairs,
        // A logo beside or instead of the text.
        Logo,
        LogoSize,
    };

    // One row of the option table. takes_value drives walk: with true the value comes from after
    // "=", from the rest of a short group or from the next word; with false a value after "=" is
    // refused.
    struct OptionSpec {
        Key key;
        // Stored without the leading dashes. It is also the key looked up in a preset and the key
        // recorded in command.given, so renaming an option changes what existing preset files can
        // say.
        std::string_view long_name;
        char short_name; // 0: none
        bool takes_value;
    };

    // Lookups scan for a name, so the order of rows carries no meaning, but long names and
    // non-zero short names have to be unique because the first match wins. Note that '0' for
    // "null" is the digit character, a real short name, while a bare 0 means there is none.
    constexpr OptionSpec kOptions[] = {
        { Key::Text, "text", 't', true },
        { Key::Font, "font", 0, true },
        { Key::Size, "size", 0, true },
        { Key::Rotation, "rotation", 0, true },
        { Key::Transparency, "transparency", 0, true },
        { Key::Layout, "layout", 0, true },
        { Key::Assets, "assets", 0, true },
        { Key::Format, "format", 0, true },
        { Key::Quality, "quality", 0, true },
        { Key::Jobs, "jobs", 'j', true },
        { Key::Metadata, "metadata", 0, true },
        { Key::Output, "output", 'o', true },
        { Key::Overwrite, "overwrite", 0, false },
        { Key::Recursive, "recursive", 'r', false },
        { Key::Help, "help", 'h', false },
        { Key::Version, "version", 0, false },
        // camera folders
        { Key::Include, "include", 0, true },
        { Key::Exclude, "exclude", 0, true },
        { Key::Verbose, "verbose", 'v', false },
        // output names
        { Key::Name, "name", 0, true },
        // reruns
        { Key::SkipExisting, "skip-existing", 0, false },
        { Key::Update, "update", 'u', false },
        { Key::Recipe, "recipe", 0, false },
        // job runners
        { Key::FilesFrom, "files-from", 0, true },
        { Key::Null, "null", '0', false },
        { Key::ShardOf, "shard", 0, true },
        { Key::Report, "report", 0, true },
        { Key::Quiet, "quiet", 'q', false },
        { Key::DryRun, "dry-run", 'n', false },
        { Key::FontIndex, "font-index", 0, true },
        { Key::Missing, "missing", 0, true },
        { Key::Preset, "preset", 0, true },
        { Key::SavePreset, "save-preset", 0, true },
        // Marks
        { Key::Color, "color", 0, true },
        { Key::Opacity, "opacity", 0, true },
        { Key::Outline, "outline", 0, true },
        { Key::Shadow, "shadow", 0, true },
        { Key::Position, "position", 0, true },
        { Key::Margin, "margin", 0, true },
        { Key::Fit, "fit", 0, true },
        { Key::Cover, "cover", 0, false },
        { Key::Spacing, "spacing", 0, true },
        // The web copy.
        { Key::Subsampling, "subsampling", 0, true },
        { Key::Resize, "resize", 0, true },
        { Key::Pairs, "pairs", 0, true },
        { Key::Logo, "logo", 0, true },
        { Key::LogoSize, "logo-size", 0, true },
    };

    // Matches the whole name exactly and case-sensitively: "trans" does not stand for
    // "transparency". It serves both the command line and preset keys, and returns a pointer into
    // the constant table, or nullptr for an unknown name.
    const OptionSpec* find_long(std::string_view name)
    {
        for (const auto& spec : kOptions)
            if (spec.long_name == name)
                return &spec;
        return nullptr;
    }

    const OptionSpec* find_short(char name)
    {
        // The test against 0 comes first because rows without a short name hold 0, and a NUL
        // character in an argument would otherwise match the first of them.
        for (const auto& spec : kOptions)
            if (spec.short_name != 0 && spec.short_name == name)
                return &spec;
        return nullptr;
    }

    // Built by appending: GCC 12 warns falsely (-Wrestrict) about "literal" + std::string&&.
    std::string in_quotes(std::string_view value)
    {
        std::string text(1, '\'');
        text.append(value).push_back('\'');
        return text;
    }

    // Builds the command for a wrong command line: exit status 2, which the help text lists as
    // "nothing was done". The message can quote words from the user or a preset, so it goes
    // through escape_for_terminal as a whole; the program name, the line break and the hint are
    // added outside that call. The message has no newline at its end.
    ParsedCommand usage_error(const std::string& what)
    {
        ParsedCommand command;
        command.action = CommandAction::Error;
        command.exit_status = 2;
        command.message = std::string(kBatchProgram) + ": " + escape_for_terminal(what) + "\nTry '"
            + std::string(kBatchProgram) + " --help' for more information.";
        return command;
    }

    // Compares in lower case only and takes the second spellings "jpeg" and "tif" along with those
    // the error message lists. The word "same" is no format and has to be handled before this
    // call, as apply does.
    std::optional<ImageFormat> output_format(std::string_view value)
    {
        for (const auto& [word, format] : { std::pair { "jpeg", ImageFormat::Jpeg }, { "jpg", ImageFormat::Jpeg },
                 { "png", ImageFormat::Png }, { "webp", ImageFormat::Webp }, { "avif", ImageFormat::Avif },
                 { "tiff", ImageFormat::Tiff }, { "tif", ImageFormat::Tiff } })
            if (value == word)
                return format;
        return std::nullopt;
    }

    // A whole decimal number, nothing before or after it.
    std::optional<int> whole_number(std::string_view text)
    {
        int value = 0;
        const char* end = text.data() + text.size();
        // from_chars reads a leading minus but no plus sign and no blanks, and reports a number
        // too large for int as an error. So "-45" gives -45, while "+5", " 5", "5px" (it stops
        // before the end) and "99999999999" give nothing.
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc {} || stop != end)
            return std::nullopt;
        return value;
    }

    // A decimal number (digits, at most one point), nothing before or after it.
    std::optional<double> decimal_number(std::string_view text)
    {
        // The characters are checked first because from_chars for a double also reads a minus
        // sign, exponents, "inf" and "nan". What passes is therefore never negative, which the
        // --spacing check relies on.
        if (text.empty()
            || !std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
            return std::nullopt;
        double value = 0;
        const char* end = text.data() + text.size();
        // The character check lets "." and "1.2.3" through; they fail here, the first because it
        // has no digit, the second because reading stops at the second point, before the end.
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (error != std::errc {} || stop != end || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

    // "N%" with N a decimal number in (low, high]; low itself when low_included.
    std::optional<double> percent(std::string_view text, double low, double high, bool low_included)
    {
        if (!text.ends_with('%'))
            return std::nullopt;
        // Only the last character is cut off, so "%" leaves an empty text and "5%%" leaves "5%",
        // and decimal_number refuses both. The result is the number as written: "4%" gives 4, not
        // 0.04.
        const auto value = decimal_number(text.substr(0, text.size() - 1));
        if (!value || *value > high || *value < low || (!low_included && *value == low))
            return std::nullopt;
        return value;
    }

    // The text split at commas.
    std::vector<std::string_view> comma_parts(std::string_view text)
    {
        // There is at least one part even for an empty text, so callers may read parts[0] without
        // a check. Empty parts are kept: "2," gives "2" and "", and ",3" gives "" and "3". The
        // parts are views into the text and last only as long as it does.
        std::vector<std::string_view> parts;
        for (std::size_t start = 0;;) {
            const auto comma = text.find(',', start);
            parts.push_back(
                text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (comma == std::string_view::npos)
                return parts;
            start = comma + 1;
        }
    }

    // Both bounds are included. A text that is no number and a number out of range give the same
    // empty result, so the caller's message has to state the range.
    std::optional<int> whole_in(std::string_view text, int low, int high)
    {
        const auto number = whole_number(text);
        if (!number || *number < low || *number > high)
            return std::nullopt;
        return number;
    }

    // The words --position takes. The array's size has to equal the number of rows: a larger one
    // would add rows with an empty word, which an empty value would match. The error message in
    // apply_mark spells the words out again, so both have to change together.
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

    // These limits feed both the checks and the error messages in apply_mark. The help text,
    // however, has the outline, shadow and spacing limits written out as plain numbers, so a
    // change here has to be made there as well.
    constexpr int kMaxOutline = 50;
    constexpr int kMaxShadowOffset = 500;
    constexpr int kMaxShadowBlur = 100;
    constexpr int kMaxMargin = 10000;
    constexpr double kMaxSpacing = 10;

    const std::string kColorForm = "#rrggbb, #rrggbbaa or a CSS colour name";

    // The mark options, apart from the pixel form of --size.
    std::optional<std::string> apply_mark(
        BatchOptions& options, Key key, const std::string& name, std::string_view value)
    {
        // Same contract as apply: an empty result means the value was stored, a message means it
        // was refused. Values of several parts are checked completely before anything is stored,
        // so a refused one leaves the style or the gaps as they were.
        switch (key) {
        case Key::Color:
            if (value == "auto") {
                // Only the flag is set and the stored colour stays. A named colour clears the flag
                // again below, so whichever of the two comes last decides, for instance when the
                // command line gives "red" over a preset's "auto".
                options.style.auto_color = true;
                return std::nullopt;
            }
            if (const auto color = parse_color(value)) {
                options.style.color = *color;
                options.style.auto_color = false;
                return std::nullopt;
            }
            return name + " must be auto, " + kColorForm + ", not " + in_quotes(value);
        case Key::Opacity: {
            const auto share = percent(value, 0, 100, true);
            if (!share)
                return name + " must be a percentage from 0% (invisible) to 100% (solid), not " + in_quotes(value);
            // Scales the percentage to 0 to 255 and rounds to the nearest whole number, halves
            // upward: 50% is 127.5, plus 0.5 is 128, and 100% gives 255. The result goes into the
            // same field that --transparency sets, which is why mark_conflict refuses the two
            // together.
            options.transparency = static_cast<int>(std::floor(*share * 255 / 100 + 0.5));
            return std::nullopt;
        }
        case Key::Outline: {
            const auto parts = comma_parts(value);
            // More than two parts make the width empty, and that alone causes the error; the
            // colour then falls back to black and is ignored. "3" gives a width of 3 in black,
            // "3,red" gives 3 in red, and "0" is refused because the width starts at 1.
            const auto width = parts.size() <= 2 ? whole_in(parts[0], 1, kMaxOutline) : std::nullopt;
            const auto color = parts.size() == 2 ? parse_color(parts[1]) : std::optional<Rgba> { kBlack };
            if (!width || !color)
                return name + " must be W[,COLOR]: a width of 1 to " + std::to_string(kMaxOutline)
                    + " pixels and a colour (" + kColorForm + "), not " + in_quotes(value);
            options.style.outline = { *width, *color };
            return std::nullopt;
        }
        case Key::Shadow: {
            const auto parts = comma_parts(value);
            // parts[1] may be read only when there are at least two parts, so the count is checked
            // before the offsets are taken. With one part, or with five, dx and dy stay empty and
            // the value is refused, whatever blur and colour turn out to be.
            const bool count_ok = parts.size() >= 2 && parts.size() <= 4;
            const auto dx = count_ok ? whole_in(parts[0], -kMaxShadowOffset, kMaxShadowOffset) : std::nullopt;
            const auto dy = count_ok ? whole_in(parts[1], -kMaxShadowOffset, kMaxShadowOffset) : std::nullopt;
            // A part that was left out gets its default here, while a part that is there but wrong
            // stays empty and is refused. "2,2,4" gives offsets 2 and 2, blur 4 and black; "2,2,x"
            // is an error rather than a shadow without blur.
            const auto blur = parts.size() >= 3 ? whole_in(parts[2], 0, kMaxShadowBlur) : std::optional<int> { 0 };
            const auto color = parts.size() == 4 ? parse_color(parts[3]) : std::optional<Rgba> { kBlack };
            if (!dx || !dy || !blur || !color)
                return name + " must be DX,DY[,BLUR[,COLOR]]: offsets of -" + std::to_string(kMaxShadowOffset) + " to "
                    + std::to_string(kMaxShadowOffset) + " pixels, a blur radius of 0 to "
                    + std::to_string(kMaxShadowBlur) + " and a colour (" + kColorForm + "), not " + in_quotes(value);
            options.style.shadow = { true, *dx, *dy, *blur, *color };
            return std::nullopt;
        }
        case Key::Position:
            for (const auto& [word, anchor] : kAnchors)
                if (value == word) {
                    options.placement.anchor = anchor;
                    return std::nullopt;
                }
            return name
                + " must be top-left, top, top-right, left, center, right, bottom-left, bottom, bottom-right or "
                  "default, not "
                + in_quotes(value);
        case Key::Margin:
            // The percent form is tried first; a value without "%" gives nothing here and falls
            // through to pixels. Both forms share one field, so margin_relative has to be set each
            // time: "2%" stores 2 with true, "40" stores 40 with false. "60%" fits neither form,
            // being above 50 and no whole number.
            if (const auto share = percent(value, 0, 50, true)) {
                options.placement.margin = *share;
                options.placement.margin_relative = true;
                return std::nullopt;
            }
            if (const auto pixels = whole_in(value, 0, kMaxMargin)) {
                options.placement.margin = *pixels;
                options.placement.margin_relative = false;
                return std::nullopt;
            }
            return name + " must be pixels from 0 to " + std::to_string(kMaxMargin)
                + " or a percentage of the shorter side from 0% to 50%, not " + in_quotes(value);
        case Key::Fit:
            if (value == "shrink")
                options.placement.fit = Fit::Shrink;
            else if (value == "clip")
                options.placement.fit = Fit::Clip;
            else
                return name + " must be shrink or clip, not " + in_quotes(value);
            return std::nullopt;
        case Key::Cover:
            // Only the covering layout is switched on; no value of this or another option switches
            // it off again. Whether the layout is tiled is checked later in mark_conflict, since
            // --layout may come after --cover.
            options.cover.on = true;
            return std::nullopt;
        case Key::Spacing: {
            const auto parts = comma_parts(value);
            const auto gap_x = parts.size() <= 2 ? decimal_number(parts[0]) : std::nullopt;
            // One number serves both directions: "2" gives gaps of 2 and 2, "1,0.5" gives 1
            // between copies and 0.5 between rows. With three parts gap_x is empty, gap_y copies
            // that, and the value is refused.
            const auto gap_y = parts.size() == 2 ? decimal_number(parts[1]) : gap_x;
            // Only the upper limit needs a test, because decimal_number accepts no minus sign and
            // 0 is allowed.
            if (!gap_x || !gap_y || *gap_x > kMaxSpacing || *gap_y > kMaxSpacing)
                return name + " must be X[,Y]: gaps of 0 to " + std::to_string(int(kMaxSpacing))
                    + " text heights between copies and between rows, not " + in_quotes(value);
            options.cover.gap_x = *gap_x;
            options.cover.gap_y = *gap_y;
            return std::nullopt;
        }
        // A key that neither switch handles ends here and counts as accepted without any effect.
        // The default labels also keep compilers from warning about a forgotten enumerator, so a
        // new option without a case goes unnoticed.
        default:
            return std::nullopt;
        }
    }

    constexpr int kMaxFontIndex = 0xffff;

    // A path rather than a name: it has a folder in it or a font file's ending.
    bool names_font_file(std::string_view value)
    {
        // Any slash makes the value a path, even without a font ending.
        if (value.find('/') != std::string_view::npos)
            return true;
        // An ending counts in all lower or all upper case only. A file called a.Ttf is recognised
        // when it is written with a folder, as in ./a.Ttf.
        for (const std::string_view ending : { ".ttf", ".otf", ".ttc", ".TTF", ".OTF", ".TTC" })
            if (value.ends_with(ending))
                return true;
        return false;
    }

    // Lists the built-in fonts for the error message as "display name" (stem), in the order of
    // kFontTypes, so both spellings are shown to the user.
    std::string font_choices()
    {
        std::string list;
        for (const auto& entry : kFontTypes) {
            if (!list.empty())
                list += ", ";
            list.append("\"").append(entry.display_name).append("\" (").append(entry.stem).append(")");
        }
        return list;
    }

    // Applies one option's value; an error message when the value is not acceptable.
    std::optional<std::string> apply(BatchOptions& options, const OptionSpec& spec, std::string_view value)
    {
        // The error messages call the option by its long name, also when it was given by its short
        // one or read from a preset.
        const std::string name = "--" + std::string(spec.long_name);
        // Checks a whole number with both bounds included and writes the field only when it fits.
        // It captures the option's name and value, so each case passes just the field and its
        // limits.
        const auto in_range = [&](int& field, int low, int high) -> std::optional<std::string> {
            const auto number = whole_number(value);
            if (!number || *number < low || *number > high)
                return name + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high)
                    + ", not " + in_quotes(value);
            field = *number;
            return std::nullopt;
        };
        // "N%" of the picture's shorter side, above 0 and up to 100.
        const auto share_of_side = [&](double& field) -> std::optional<std::string> {
            // Zero is excluded here, unlike in --opacity and --margin: a size of 0% would draw
            // nothing, and for --size the stored 0 already stands for "no share given". "4%"
            // stores 4.
            const auto share = percent(value, 0, 100, false);
            if (!share)
                return name
                    + " as a share must be a percentage of the picture's shorter side above 0% and up to "
                      "100%, not "
                    + in_quotes(value);
            field = *share;
            return std::nullopt;
        };

        switch (spec.key) {
        case Key::Text:
            // The template is parsed here only to report a mistake in its fields at once; the
            // parsed form is dropped and the text is stored as written.
            if (auto fields = parse_text_template(value); !fields)
                return name + ": " + fields.error();
            options.text = value;
            return std::nullopt;
        case Key::Font:
            // Both are cleared before the value is looked at, so a later --font fully replaces an
            // earlier one: a family on the command line does not leave a preset's font file in
            // place. After a built-in name both stay empty.
            options.font_file.clear();
            options.font_family.clear();
            // The order of the tests matters. Built-in names come first, then files, then
            // families, so a value with both a slash and a colon is taken as a file.
            if (const auto stem = font_stem(value)) {
                options.font_stem = *stem;
                return std::nullopt;
            }
            if (names_font_file(value)) {
                options.font_file = value;
                return std::nullopt;
            }
            // front() may be called because a colon was found, so the value is not empty. A value
            // that starts with the colon has no family name and is refused: "DejaVu Serif:bold" is
            // taken, ":bold" is not.
            if (value.find(':') != std::string_view::npos && value.front() != ':') {
                options.font_family = value;
                return std::nullopt;
            }
            return name + " must be one of " + font_choices()
                + ", a font file (.ttf, .otf, .ttc) or an installed family as \"Family:style\", not "
                + in_quotes(value);
        case Key::FontIndex:
            return in_range(options.font_index, 0, kMaxFontIndex);
        case Key::Logo:
            // An empty path is refused because an empty options.logo means that no logo was given,
            // both in mark_conflict and in the check for a missing --text.
            if (value.empty())
                return name + " must name a PNG, WebP or SVG file";
            options.logo = value;
            return std::nullopt;
        case Key::LogoSize:
            if (value.ends_with('%')) {
                // The flag and the number belong together: "10%" stores 10 with relative true, and
                // the pixel form below replaces both at once, so "64" stores 64 with relative
                // false.
                options.logo_size.relative = true;
                return share_of_side(options.logo_size.value);
            }
            if (const auto pixels = whole_number(value); pixels && *pixels >= 1 && *pixels <= kMaxLogoPixels) {
                options.logo_size = { double(*pixels), false };
                return std::nullopt;
            }
            return name + " must be the logo's height in pixels from 1 to " + std::to_string(kMaxLogoPixels)
                + " or a percentage of the picture's shorter side (such as 10%), not " + in_quotes(value);
        case Key::Missing:
            // An empty value is allowed here, unlike for the options that name files: it makes a
            // field the picture lacks turn into nothing.
            options.missing = value;
            return std::nullopt;
        case Key::SavePreset:
            if (value.empty())
                return name + " must name a file";
            options.save_preset = value;
            return std::nullopt;
        case Key::Size:
            if (value.ends_with('%'))
                return share_of_side(options.relative_size);
            // Clears a share set earlier, so that "--size 40" overrides a preset's "size = 4%". In
            // the other direction font_size keeps its value and the non-zero share tells that a
            // percentage was given.
            options.relative_size = 0;
            if (auto problem = in_range(options.font_size, kFontSizeRange.low, kFontSizeRange.high))
                return *problem + " (or a percentage of the picture's shorter side, such as 4%)";
            return std::nullopt;
        case Key::Rotation:
            return in_range(options.rotation, kRotationRange.low, kRotationRange.high);
        case Key::Transparency:
            return in_range(options.transparency, kTransparencyRange.low, kTransparencyRange.high);
        case Key::Quality:
            return in_range(options.quality, 1, 100);
        case Key::Jobs:
            return in_range(options.jobs, 1, kMaxJobs);
        case Key::Layout:
            if (value == "tiled")
                options.layout = Layout::Tiled;
            else if (value == "single")
                options.layout = Layout::Single;
            else
                return name + " must be tiled or single, not " + in_quotes(value);
            return std::nullopt;
        case Key::Format:
            options.same_format = value == "same";
            if (options.same_format) {
                // With "same" this format is the fallback for inputs whose own format cannot be
                // written, which the help text gives as jpg. It has to be set again here because
                // an earlier --format may have left another one. Naming a format later turns
                // same_format off.
                options.format = ImageFormat::Jpeg;
                return std::nullopt;
            }
            if (const auto format = output_format(value)) {
                options.format = *format;
                return std::nullopt;
            }
            return name + " must be jpg, png, webp, avif, tiff or same, not " + in_quotes(value);
        case Key::Metadata:
            if (value == "safe")
                options.metadata = MetadataPolicy::Safe;
            else if (value == "all")
                options.metadata = MetadataPolicy::All;
            else if (value == "none")
                options.metadata = MetadataPolicy::None;
            else
                return name + " must be safe, all or none, not " + in_quotes(value);
            return std::nullopt;
        case Key::Assets:
            if (value.empty())
                return name + " must name a folder";
            options.assets_dir = value;
            return std::nullopt;
        case Key::Output:
            // An empty name is refused here because parse_options reads an empty output_dir as
            // "--output was not given".
            if (value.empty())
                return name + " must name a folder";
            options.output_dir = value;
            return std::nullopt;
        case Key::Overwrite:
            options.overwrite = true;
            return std::nullopt;
        case Key::Recursive:
            options.recursive = true;
            return std::nullopt;
        case Key::Help:
        case Key::Version:
        case Key::Preset: // read by the parser itself
            return std::nullopt;
        // The web copy.
        case Key::Subsampling:
            if (value == "420")
                options.subsampling = ChromaSubsampling::S420;
            else if (value == "444")
                options.subsampling = ChromaSubsampling::S444;
            else
                return name + " must be 420 or 444, not " + in_quotes(value);
            return std::nullopt;
        case Key::Pairs:
            if (value == "jpeg" || value == "jpg")
                options.pairs = Pairs::Jpeg;
            else if (value == "raw")
                options.pairs = Pairs::Raw;
            else if (value == "both")
                options.pairs = Pairs::Both;
            else
                return name + " must be jpeg, raw or both, not " + in_quotes(value);
            return std::nullopt;
        case Key::Resize:
            if (const auto size = parse_fit_size(value)) {
                options.resize = *size;
                return std::nullopt;
            }
            return name + " must be a long edge such as 2048, or a box such as 1600x1200, in pixels from 1 to "
                + std::to_string(kMaxFitSide) + " (add ! to enlarge smaller pictures), not " + in_quotes(value);
        // camera folders
        case Key::Include:
        // Patterns add up: each use appends one, and those of a preset stay in force next to those
        // of the command line. Most other values replace the one before.
        case Key::Exclude:
            if (value.empty())
                return name + " must be a pattern such as '*.jpg'";
            (spec.key == Key::Include ? options.include : options.exclude).emplace_back(value);
            return std::nullopt;
        case Key::Verbose:
            options.verbose = true;
            return std::nullopt;
        // output names
        case Key::Name:
            // The result is the problem, not the template, so an empty one means that the template
            // can be stored. The whole template is quoted after the message, since the problem may
            // concern only a piece of it.
            if (auto problem = name_template_problem(value))
                return *problem + " (in " + in_quotes(value) + ")";
            options.name_template = value;
            return std::nullopt;
        // reruns
        case Key::SkipExisting:
            options.skip_existing = true;
            return std::nullopt;
        case Key::Update:
            options.update = true;
            return std::nullopt;
        case Key::Recipe:
            options.recipe = true;
            return std::nullopt;
        // job runners
        case Key::FilesFrom:
            if (value.empty())
                return name + " must name a file, or - for standard input";
            options.files_from = value;
            return std::nullopt;
        case Key::Null:
            options.null_separated = true;
            return std::nullopt;
        case Key::ShardOf: {
            const auto slash = value.find('/');
            // Without a slash, substr takes the whole text as the index, and the count below stays
            // empty, which refuses the value. "2/4" gives index 2 of 4; "4/4" is refused because
            // shares count from 0, and "0/0" because there has to be at least one share.
            const auto index = whole_number(value.substr(0, slash));
            const auto count = slash == std::string_view::npos ? std::nullopt : whole_number(value.substr(slash + 1));
            if (!index || !count || *count < 1 || *index < 0 || *index >= *count)
                return name + " must be K/N, share K of N with 0 <= K < N, not " + in_quotes(value);
            options.shard_index = *index;
            options.shard_count = *count;
            return std::nullopt;
        }
        case Key::Report:
            if (value.empty())
                return name + " must name a file, or - for standard output";
            options.report = value;
            return std::nullopt;
        case Key::Quiet:
            options.quiet = true;
            return std::nullopt;
        case Key::DryRun:
            options.dry_run = true;
            return std::nullopt;
        default:
            return apply_mark(options, spec.key, name, value);
        }
    }

    // Options that each make sense but not together.
    std::optional<std::string> combination_problem(const BatchOptions& options)
    {
        // Looks for "-" among the INPUTs rather than only at the first, since it is wrong in any
        // place once there is another source of pictures. "- -" counts as two INPUTs and is
        // refused too.
        const bool stdin_picture
            = std::find(options.inputs.begin(), options.inputs.end(), kStandardStream) != options.inputs.end();
        if (stdin_picture && (options.inputs.size() > 1 || !options.files_from.empty()))
            return "- (the picture on standard input) must be the only INPUT";
        if (options.null_separated && options.files_from.empty())
            return "--null needs --files-from";
        if (options.skip_existing && (options.update || options.overwrite))
            return "--skip-existing keeps every earlier output: it cannot go with --update or --overwrite";
        if (options.update && options.overwrite)
            return "--update replaces only stale outputs: it cannot go with --overwrite";
        // A RAW and a JPEG of one shot share their stem, so a template without the input's ending
        // would give both the same name. The test looks for the literal field {ext} in the
        // template.
        if (options.pairs == Pairs::Both && options.name_template.find("{ext}") == std::string::npos)
            return "--pairs both writes the RAW and the JPEG of a shot: --name needs {ext} to tell them apart, "
                   "such as --name '{stem}-{ext}'";
        if (options.quiet && options.verbose)
            return "--quiet and --verbose cannot go together";
        // Standard output can carry only one thing. The first check keeps a second INPUT or a list
        // of files from adding pictures to it, and the second keeps the report from being mixed
        // into the picture.
        if (options.output_dir == kStandardStream) {
            if (options.inputs.size() > 1 || !options.files_from.empty())
                return "--output - writes one picture to standard output: give one INPUT";
            if (options.report == kStandardStream)
                return "--report - needs standard output, which --output - takes for the picture";
        }
        return std::nullopt;
    }

    // Mark options that contradict each other or the layout.
    std::optional<std::string> mark_conflict(const BatchOptions& options, const std::vector<Key>& given)
    {
        // Works from the list of given keys because the options alone cannot tell a default from
        // the same value typed by the user. The list holds the keys from presets as well as those
        // from the command line.
        const auto was_given = [&](Key key) { return std::find(given.begin(), given.end(), key) != given.end(); };
        if (was_given(Key::Opacity) && was_given(Key::Transparency))
            return std::string("--opacity and --transparency both set the text's alpha: give one of them");
        const bool placing = was_given(Key::Margin) || was_given(Key::Fit);
        // The layout tested is the final one, so "--position top --layout single" is fine in
        // either order. Even "--position default" counts as given and needs the single layout.
        if (was_given(Key::Position) && options.layout != Layout::Single)
            return std::string("--position places the single line: it needs --layout single");
        // The anchor is compared rather than the key, so --margin is refused both without
        // --position and with "--position default": the distance needs a named place to be
        // measured from.
        if (placing && options.placement.anchor == Anchor::Default)
            return std::string("--margin and --fit need a named --position (such as bottom-right)");
        if (was_given(Key::Cover) && options.layout != Layout::Tiled)
            return std::string("--cover makes the tiled pattern cover the picture: it needs --layout tiled");
        if (was_given(Key::Spacing) && !options.cover.on)
            return std::string("--spacing sets the gaps of the covering pattern: it needs --cover");
        if (was_given(Key::LogoSize) && options.logo.empty())
            return std::string("--logo-size sets the logo's height: it needs --logo");
        return std::nullopt;
    }

} // namespace

namespace {

    using Visit = std::function<std::optional<ParsedCommand>(const OptionSpec&, std::string_view)>;

    // Walks the words in order: INPUTs to `inputs`, each option and its value to `visit`; a
    // command when the words are wrong or `visit` ends parsing.
    std::optional<ParsedCommand> walk(
        std::span<const std::string> arguments, const Visit& visit, std::vector<std::string>* inputs)
    {
        // Set once by "--" and never cleared: from there on words that begin with a dash are
        // INPUTs as well.
        bool only_inputs = false;
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const std::string_view argument = arguments[i];
            // A lone "-" is an INPUT, standing for standard input, and so is an empty word, since
            // it does not begin with a dash. This test has to come before the option branches,
            // which expect at least one character after the dash.
            if (only_inputs || argument == "-" || !argument.starts_with('-')) {
                if (inputs)
                    inputs->emplace_back(argument);
                continue;
            }
            if (argument == "--") {
                only_inputs = true;
                continue;
            }

            if (argument.starts_with("--")) {
                const std::string_view body = argument.substr(2);
                // Only the first "=" separates, so a value may contain more of them. Without one,
                // equals is npos and substr takes the whole body as the name. "--size=4%" gives
                // "size" and "4%"; "--text=" gives an empty value, which differs from a missing
                // one.
                const auto equals = body.find('=');
                const std::string_view name = body.substr(0, equals);
                const OptionSpec* spec = find_long(name);
                if (!spec)
                    return usage_error("unknown option " + in_quotes("--" + std::string(name)));
                std::string_view value;
                if (equals != std::string_view::npos) {
                    if (!spec->takes_value)
                        return usage_error("option --" + std::string(name) + " takes no value");
                    value = body.substr(equals + 1);
                } else if (spec->takes_value) {
                    if (i + 1 >= arguments.size())
                        return usage_error("option --" + std::string(name) + " needs a value");
                    // The next word is taken whatever it looks like, so that "--rotation -45" and
                    // "--shadow -2,2" work. Moving i past it keeps it from being read again as an
                    // option or an INPUT. The view points into arguments, so a visitor that keeps
                    // the value has to copy it.
                    value = arguments[++i];
                }
                if (auto done = visit(*spec, value))
                    return done;
                continue;
            }

            // A group of short options: flags, the last of which may take a value ("-rj4", "-o DIR").
            for (std::size_t k = 1; k < argument.size(); ++k) {
                const OptionSpec* spec = find_short(argument[k]);
                if (!spec)
                    return usage_error("unknown option " + in_quotes(std::string("-") + argument[k]));
                std::string_view value;
                if (spec->takes_value) {
                    if (k + 1 < argument.size())
                        value = argument.substr(k + 1);
                    else if (i + 1 < arguments.size())
                        value = arguments[++i];
                    else
                        return usage_error("option -" + std::string(1, argument[k]) + " (--"
                            + std::string(spec->long_name) + ") needs a value");
                    // Ends the group after this option, because the rest of the word was its
                    // value. In "-rj4" r is a flag and j takes "4"; in "-jr" j takes "r", which
                    // apply then refuses. An equals sign is not skipped here: "-j=4" gives the
                    // value "=4".
                    k = argument.size();
                }
                if (auto done = visit(*spec, value))
                    return done;
            }
        }
        return std::nullopt;
    }

} // namespace

// Passes an empty loader, so with this form a command line that reads a preset ends in a usage
// error, while everything else is parsed alike.
ParsedCommand parse_options(std::span<const std::string> arguments) { return parse_options(arguments, {}); }

// Runs in four steps: a first walk that only collects preset names, the presets' entries, a second
// walk that applies the command line, and the checks on the whole. load_preset supplies the text
// of a preset by name, so this function opens no file itself.
ParsedCommand parse_options(std::span<const std::string> arguments, const PresetLoader& load_preset)
{
    ParsedCommand command;
    BatchOptions& options = command.options;
    // Tells a missing --text from an empty one, which have different messages. A text that comes
    // from a preset counts as given.
    bool text_given = false;
    // Keys of the options applied, repeats included, for mark_conflict. It is not the same as
    // command.given, which holds names with their values and no repeats.
    std::vector<Key> given;

    // Applies one option and remembers it for --save-preset; the problem when its value is wrong.
    const auto record = [&](const OptionSpec& spec, std::string_view value) -> std::optional<std::string> {
        if (spec.key == Key::Text)
            text_given = true;
        given.push_back(spec.key);
        if (auto problem = apply(options, spec, value))
            return problem;
        // Neither is recorded for saving: the entries of a preset were recorded one by one when it
        // was read, and a saved preset that named either of them would be refused when read back.
        if (spec.key == Key::Preset || spec.key == Key::SavePreset)
            return std::nullopt;
        const std::string key(spec.long_name);
        // A flag has no value of its own, so "true" is kept, one of the two words the preset loop
        // below accepts for a flag.
        const std::string kept = spec.takes_value ? std::string(value) : std::string("true");
        const auto same = [&](const auto& entry) { return entry.first == key; };
        if (auto it = std::find_if(command.given.begin(), command.given.end(), same); it != command.given.end())
            it->second = kept;
        else
            command.given.emplace_back(key, kept);
        return std::nullopt;
    };

    // Handles one option of the command line; a command when parsing ends here.
    const auto take = [&](const OptionSpec& spec, std::string_view value) -> std::optional<ParsedCommand> {
        // Ends the walk at once, so words after --help are not looked at, while a mistake before
        // it is reported instead. A fresh command is returned so that options read up to here do
        // not travel with the help text.
        if (spec.key == Key::Help) {
            ParsedCommand help;
            help.action = CommandAction::Help;
            help.message = batch_help_text();
            help.exit_status = 0;
            return help;
        }
        if (spec.key == Key::Version) {
            ParsedCommand version;
            version.action = CommandAction::Version;
            version.message = batch_version_text();
            version.exit_status = 0;
            return version;
        }
        if (auto problem = record(spec, value))
            return usage_error(*problem);
        return std::nullopt;
    };

    // Presets first, wherever they stand, so that the command line overrides them; none is read
    // when the command asks for help or the version.
    std::vector<std::string> presets;
    // This first walk drops its result on purpose: the second one meets the same mistake in the
    // words and reports it. The inputs pointer is null because the second walk collects the
    // INPUTs, and collecting them twice would double the list.
    bool informational = false;
    (void)walk(
        arguments,
        [&](const OptionSpec& spec, std::string_view value) -> std::optional<ParsedCommand> {
            if (spec.key == Key::Preset)
                presets.emplace_back(value);
            informational = informational || spec.key == Key::Help || spec.key == Key::Version;
            return std::nullopt;
        },
        nullptr);
    // Presets are applied in the order given, so where two set the same value the later one wins.
    for (const std::string& preset : informational ? std::vector<std::string> {} : presets) {
        if (!load_preset)
            return usage_error("--preset cannot be read here");
        auto text = load_preset(preset);
        if (!text)
            return usage_error("--preset " + preset + ": " + text.error());
        auto entries = read_preset(*text);
        if (!entries)
            return usage_error(preset + ": " + entries.error());
        for (const PresetEntry& entry : *entries) {
            // Puts the preset's name and line in front of the message, as in "studio.preset:3: ",
            // so that a mistake there is not looked for on the command line.
            const std::string where = preset + ":" + std::to_string(entry.line) + ": ";
            const OptionSpec* spec = find_long(entry.key);
            // Keys that act on the command itself rather than on the marks or outputs are answered
            // like unknown ones.
            if (!spec || spec->key == Key::Help || spec->key == Key::Version || spec->key == Key::SavePreset)
                return usage_error(where + "unknown key " + in_quotes(entry.key));
            // Refusing nested presets also rules out a preset that would read itself without end.
            if (spec->key == Key::Preset)
                return usage_error(where + "a preset cannot read another preset");
            if (!spec->takes_value) {
                // "false" applies nothing; it leaves the flag as it stands and does not undo a
                // "true" from an earlier preset.
                if (entry.value == "false")
                    continue;
                if (entry.value != "true")
                    return usage_error(where + entry.key + " must be true or false, not " + in_quotes(entry.value));
            }
            if (auto problem = record(*spec, entry.value))
                return usage_error(where + *problem);
        }
    }

    // Goes through record like the preset entries did, after them, so that these values are stored
    // last. A --preset met here again has no effect, since apply accepts it and does nothing.
    if (auto done = walk(arguments, take, &options.inputs))
        return *done;

    // A logo may stand alone; without one the text is the mark.
    if (!text_given && options.logo.empty())
        return usage_error("--text is required: the watermark text to stamp (or --logo FILE)");
    // Reached when --text was given, so an empty text is the user's own. With a logo an empty text
    // is fine, as the logo is then the mark.
    if (options.text.empty() && options.logo.empty())
        return usage_error("--text must not be empty");
    // Saving a preset needs neither an output folder nor inputs: without them, nothing runs.
    const bool only_saving = !options.save_preset.empty() && options.output_dir.empty() && options.inputs.empty();
    if (options.output_dir.empty() && !only_saving)
        return usage_error("--output is required: the folder for the watermarked files");
    if (options.inputs.empty() && options.files_from.empty() && !only_saving)
        return usage_error("no INPUT given: name at least one picture or folder, or give --files-from");
    // These rules concern inputs, outputs and reports, so they are passed over when only a preset
    // is saved. The mark rules below still apply, which keeps a contradictory set of mark options
    // from being saved.
    if (auto problem = only_saving ? std::nullopt : combination_problem(options))
        return usage_error(*problem);
    if (auto problem = mark_conflict(options, given))
        return usage_error(*problem);

    // The action is Run also when only a preset is to be saved; the options tell the two apart.
    command.action = CommandAction::Run;
    command.exit_status = 0;
    return command;
}

// Builds the text from a raw string in which names in braces stand for fonts, defaults and ranges.
// Only the names listed in the table after it are replaced; others, such as {stem} or {date}, are
// part of the help and are printed as they are. A new name without a table entry would therefore
// appear with its braces.
std::string batch_help_text()
{
    // The defaults and ranges are the window's own constants, filled in by name.
    std::string text = R"(Usage: quillora-batch [OPTIONS] INPUT... --output DIR

Stamp a text watermark onto many pictures at once, exactly as the Quillora
window does, and write the results to DIR. An INPUT is a picture file or a
folder: the files in it that are not hidden, with --recursive also those of its
sub-folders. A picture's format is found from its content, not its name.
Inputs are never changed or replaced. Runs without a display.

Watermark:
  -t, --text TEXT          the watermark text (required, not empty, unless
                           --logo stands alone)
      --font NAME          Arial, Impact, "Times New Roman", "Lucida Sans" or
                           "Courier New", or a font file stem such as times
                           (default: {start_font}); or a font file (.ttf, .otf,
                           .ttc), or an installed family as "Family:style"
                           ("DejaVu Serif:bold"). Characters the font lacks
                           are drawn from the installed fonts that have them
      --size N             font size in pixels, {size_range} (default: {start_size})
      --rotation N         turn of the tiled pattern in degrees, counter-
                           clockwise, {rotation_range} (default: {start_rotation})
      --transparency N     alpha of the text, {transparency_low} invisible to {transparency_high} solid
                           (default: {start_transparency})
      --layout LAYOUT      tiled (the text repeated over the whole picture) or
                           single (once, towards the lower right)
                           (default: tiled)
      --assets DIR         folder holding the font files <stem>.ttf
                           (default: ./assets, else the installed fonts)

Marks:
      --size N%            font size as a share of each picture's shorter side,
                           rounded and held to {size_range} pixels
      --color COLOR        #rrggbb, #rrggbbaa or a CSS colour name (red,
                           navy, ...); auto: white or near-black (#1a1a1a),
                           whichever differs more from the mean Rec. 709 luma
                           of the picture under the mark (the whole picture
                           for tiled, the line's box for single); white when
                           the luma is at most 140.5 (default: white)
      --opacity P%         alpha of the text, 0% invisible to 100% solid: the
                           same as --transparency (give one). A colour's own
                           alpha is multiplied by it
      --outline W[,COLOR]  stroke the glyphs W pixels (1 to 50) on each side,
                           under the text (default colour: black)
      --shadow DX,DY[,BLUR[,COLOR]]
                           a copy of the text under it, DX right and DY down
                           on the picture (-500 to 500), blurred by a radius
                           of BLUR pixels (0 to 100; about 2 standard
                           deviations) (default: no blur, black)
      --position PLACE     the single line's place: top-left, top, top-right,
                           left, center, right, bottom-left, bottom,
                           bottom-right, or default (from 60 % of the width
                           and 75 % of the height) (default: default)
      --margin N|N%        a named place's distance from the edges: pixels,
                           or percent of the shorter side (default: 0)
      --fit shrink|clip    a line too large for a named place: shrink makes
                           the font smaller until it fits (down to 8 px),
                           clip keeps the size (default: shrink)
      --cover              the tiled pattern covers the whole picture at any
                           angle and aspect, laid out from the shaped text
                           (otherwise the window's grid)
      --spacing X[,Y]      with --cover, the blank between copies and between
                           rows in text heights, 0 to 10 (default: 1,0.5)
      --logo FILE          a PNG or WebP with alpha, or an SVG drawn at the
                           size it is stamped: left of the text (half a text
                           height between, its middle on the text's lines),
                           or in the text's place without --text. Opacity,
                           place, margin, fit, tiling and rotation apply to
                           the whole mark; colour, outline and shadow to the
                           text only: the logo keeps its own colours. Tiled,
                           copies of the mark stand as --cover lays them out
      --logo-size N|N%     the logo's height: pixels (1 to 20000), or percent
                           of the picture's shorter side (default: twice the
                           text's size); no side beyond the picture's longer
                           side

Mark content:
      --font-index N       the face of a .ttc collection, from 0 (default: 0)
      --missing TEXT       what a field the picture lacks becomes (default:
                           nothing)
      --preset FILE        read options from FILE: one "option = value" a
                           line, "#" comments; the command line overrides it
      --save-preset FILE   write the options given to FILE (without INPUT and
                           --output, nothing else is done)

  The text may hold fields, filled in from each picture: {filename}, {stem},
  {date} (taken, YYYY-MM-DD; {date:%d %B %Y} with strftime's conversions),
  {year}, {camera}, {lens}, {artist}, {copyright}, {width}, {height}; {{ and
  }} for braces, \n for a line break.

Output:
  -o, --output DIR         folder for the results (required; created if
                           missing). Each output is named after its input
                           with the format's ending; with --recursive the
                           sub-folders below each INPUT folder are kept
      --name TEMPLATE      the outputs' names, from {stem} (the input's name
                           without its ending), {ext} (its ending, lower
                           case), {parent} (its folder's name) and {n} (its
                           number in the run, zero-padded); the ending is
                           the format's (default: {stem})
      --format FORMAT      jpg, png, webp, avif or tiff (default: jpg); same
                           keeps each input's format, found from its content,
                           where it is one of these, else jpg (HEIC, RAW, BMP,
                           GIF...); the ending follows the format written
      --skip-existing      an output that exists is done: skipped, not failed
  -u, --update             make again only the outputs older than their input
                           or made with other options (each output's XMP
                           carries the quillora:Recipe of its options; one
                           without it is made again)
      --recipe             write quillora:Recipe into every output (the two
                           options above write it always)
      --quality N          quality of JPEG, WebP and AVIF, 1 to 100
                           (default: {start_quality})
      --subsampling S      JPEG chroma: 420 (half resolution, the default)
                           or 444 (full: crisp coloured text edges)
      --resize SIZE        scale down before stamping: a long edge (2048) or
                           a box to fit inside (1600x1200); never enlarges
                           unless SIZE ends in ! (2048!)
      --pairs WHICH        a shot kept as RAW and JPEG (same name, same
                           folder): jpeg takes the JPEG and skips the RAW
                           (the default; --verbose names it), raw the RAW,
                           both both (--name then needs {ext})
      --metadata POLICY    safe: as the window saves (no GPS, no thumbnail);
                           all: also GPS; none: only the colour profile
                           (default: safe)
      --overwrite          replace existing output files (otherwise an
                           existing output is an error for that file); with
                           --output naming the inputs' own folder, each
                           picture is replaced by its watermarked copy.
                           An output that is a symbolic link is replaced by
                           the file, its target left alone; nothing is
                           written through a linked sub-folder

Processing:
  -r, --recursive          descend into sub-folders of INPUT folders
      --include GLOB       take only the files found in folders whose path
                           below the INPUT folder ends as GLOB says ('*.jpg',
                           'day?/**/*.tif'; * and ? stop at /, ** spans
                           folders; case ignored); repeatable
      --exclude GLOB       leave out the files that GLOB matches; repeatable
  -v, --verbose            also name the files skipped, the metadata warnings,
                           the size a line shrank to and the colour --color
                           auto chose
  -q, --quiet              print only the failures
  -n, --dry-run            print the plan (input -> output, skips) on
                           standard output and write nothing
  -j, --jobs N             pictures processed at a time, 1 to 256; never more
                           than N pictures are in memory (default: one per
                           core)
  -h, --help               show this help and exit
      --version            show the version and exit

Job runners:
      --files-from FILE    also take the INPUTs listed in FILE (- for standard
                           input), one a line; a relative path keeps its
                           folders below DIR
  -0, --null               the list is separated by NUL bytes (find -print0)
      --shard K/N          take only share K of N, 0 <= K < N: the files
                           whose FNV-1a 64 hash of the path below the INPUT
                           folder, modulo N, is K
      --report FILE        write one JSON object a line per file and a last
                           summary (- for standard output)

A single INPUT - reads the picture from standard input (named stdin);
--output - writes the one picture to standard output.

On a terminal a progress line is shown on standard error. Each file that fails
is reported there with its path and the reason, and the others go on; the run
ends with a summary line "N written, M failed" (", K skipped" and ", W with
metadata warnings" when there are any; --verbose shows the warnings).
Files in folders or lists that are no picture format the tool reads (sidecars
such as .xmp and .thm, notes) are skipped, not failed, and so is the RAW of a
shot also kept as JPEG (--pairs); a file named as an INPUT that is no picture
fails.

Examples:
  quillora-batch --text "© Ana Lima" holiday/*.jpg --output watermarked
  quillora-batch -r --text SAMPLE --layout single --size 60 \
      --format png shoot/ -o out/
  quillora-batch --text "© Ana Lima" --layout single --position bottom-right \
      --size 4% --margin 2% --color auto --shadow 2,2,4 shoot/ -o out/

Exit status:
  0    every picture was written (or skipped)
  1    at least one picture failed (the others were written)
  2    nothing was done: the command line is wrong, the font cannot be loaded,
       the output folder cannot be made, or two inputs would give the same
       output or an output would replace another input (or, without
       --overwrite, the input itself)
  129  the terminal closed (SIGHUP): as for 130
  130  interrupted: the pictures under way were finished, no others started
)";
    const auto num = [](int value) { return std::to_string(value); };
    // Each name has to match the help text letter for letter. Values come from the shared
    // constants, so a changed default or range shows up in the help by itself.
    const std::pair<std::string_view, std::string> fields[] = {
        { "{start_font}", std::string(start_font_name()) },
        { "{size_range}", num(kFontSizeRange.low) + " to " + num(kFontSizeRange.high) },
        { "{start_size}", num(kStartFontSize) },
        { "{rotation_range}", num(kRotationRange.low) + " to " + num(kRotationRange.high) },
        { "{start_rotation}", num(kStartRotation) },
        { "{transparency_low}", num(kTransparencyRange.low) },
        { "{transparency_high}", num(kTransparencyRange.high) },
        { "{start_transparency}", num(kStartTransparency) },
        { "{start_quality}", num(kStartQuality) },
    };
    // A name may stand in several places, as {size_range} does, so the search repeats until none
    // is left. It resumes behind the inserted value: that text is not searched again for the same
    // name, and a value containing its own name could not loop forever.
    for (const auto& [field, value] : fields)
        for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
            text.replace(at, field.size(), value);
    return text;
}

// Ends with a newline, as the help text does and the messages of usage_error do not, which matters
// to whoever prints them.
std::string batch_version_text() { return std::string(kBatchProgram) + " " + QUILLORA_VERSION + "\n"; }

} // namespace quillora
