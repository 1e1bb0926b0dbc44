// --help, written from the option table: each section's options with their help text, the
// ranges and defaults filled in from the table.

#include "cli/option_table.h"
#include "cli/option_text.h"
#include "cli/options.h"

namespace quillora {

namespace {

    // Printed as it stands, line breaks included; the empty last line sets off the first section's
    // title.
    constexpr std::string_view kHead = R"(Usage: quillora-batch [OPTIONS] INPUT... --output DIR

Stamp a text watermark onto many pictures at once, exactly as the Quillora
window does, and write the results to DIR. An INPUT is a picture file or a
folder: the files in it that are not hidden, with --recursive also those of its
sub-folders. A picture's format is found from its content, not its name.
Inputs are never changed or replaced. Runs without a display.

)";

    // After the options of the section of what the mark says.
    constexpr std::string_view kFieldsNote
        = R"(  The text may hold fields, filled in from each picture: {filename}, {stem},
  {date} (taken, YYYY-MM-DD; {date:%d %B %Y} with strftime's conversions),
  {year}, {camera}, {lens}, {artist}, {copyright}, {width}, {height}; {{ and
  }} for braces, \n for a line break. {artist|Ana Lima} gives a field its own
  stand-in ({date|undated:%Y} for a formatted date); a field that comes out
  empty without one (or --missing) is warned of once per picture.
)";

    // Appended without passing through filled(), so nothing here is updated from the option table.
    // The exit codes are written by hand too: exit_status gives 1 and finish_run gives 129 or 130,
    // and a change there needs one here.
    constexpr std::string_view kTail = R"(A single INPUT - reads the picture from standard input (named stdin);
--output - writes the one picture to standard output.

On a terminal a progress line is shown on standard error. Each file that fails
is reported there with its path and the reason, and the others go on (a
picture on which the mark draws no pixel fails, and is not written); the run
ends with a summary line "N written, M failed" (", K skipped" and ", W with
metadata warnings" when there are any: those pictures were written, only the
metadata their warnings name left out; --verbose shows the warnings and says
so once).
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
  1    at least one picture failed (the others were written), or the inputs
       held no picture to do (an empty folder; pictures only in sub-folders
       without --recursive)
  2    nothing was done: the command line is wrong (an INPUT that does not
       exist too, such as the words of an unquoted --text), the font cannot
       be loaded, the output folder cannot be made, or two inputs would give
       the same output or an output would replace another input (or, without
       --overwrite, the input itself)
  129  the terminal closed (SIGHUP): as for 130
  130  interrupted: the pictures under way were finished, no others started
       (the same command with --skip-existing finishes the job)
)";

    // Width of the names' column, with at least two spaces before the text: names of up to 25
    // characters share a line with it.
    constexpr std::size_t kTextColumn = 27;

    // One entry: the names, then the text in its column, on the next line when the names are long.
    void add_entry(std::string& text, const OptionDef& option, std::string_view value_name, std::string_view details)
    {
        // Both forms of the start are six characters wide, so the long names line up whether or
        // not there is a short one.
        std::string head = option.short_name ? std::string("  -") + option.short_name + ", " : std::string(6, ' ');
        head.append("--").append(option.long_name);
        if (!value_name.empty())
            head.append(" ").append(value_name);
        // Values are filled in before the layout below, so a line break that came with them would
        // be indented as well.
        std::string body = filled(details, option);
        // The alias is shown with the main form. The other form is told apart by its value name
        // alone, so the two names must differ for the alias to appear once.
        if (!option.alias.empty() && value_name == option.value_name)
            body.append("\n(also written --").append(option.alias).append(")");
        const std::string indent(kTextColumn, ' ');
        std::size_t start = 0;
        // "  -o, --output DIR" has 18 characters and is padded with 9 spaces; a head of 26 would
        // leave a single space, so its text moves to the next line.
        if (head.size() + 2 <= kTextColumn) {
            text += head + std::string(kTextColumn - head.size(), ' ');
        } else {
            text += head + "\n" + indent;
        }
        // Only existing breaks are followed, with no wrapping, so long lines in the table's text
        // stay long. For "a\nb" the loop writes "a", a break and the indent, and sets start to 2;
        // the append after it writes "b".
        for (std::size_t end = body.find('\n'); end != std::string::npos; end = body.find('\n', start)) {
            text.append(body, start, end - start).append("\n").append(indent);
            start = end + 1;
        }
        // Also covers a text without breaks, where start is still 0, and an empty one, which adds
        // just the line's end.
        text.append(body, start).push_back('\n');
    }

} // namespace

std::string batch_help_text()
{
    std::string text(kHead);
    // The table is scanned again for each section, so kSections sets the order of the sections and
    // the table the order within them. An option whose section is not in kSections would not be
    // shown.
    for (const OptionSection section : kSections) {
        text.append(section_title(section)).append(":\n");
        for (const OptionDef& option : option_table()) {
            if (option.section == section)
                add_entry(text, option, option.value_name, option.details);
            // The other form has its own section, so one option can appear under two titles, each
            // time with the text for that form.
            if (const OptionForm* form = option.other_form; form && form->section == section)
                add_entry(text, option, form->value_name, form->details);
        }
        // The note on fields belongs straight after the options for the mark's content, before the
        // blank line that closes the section.
        if (section == OptionSection::MarkContent)
            text.append("\n").append(kFieldsNote);
        text.push_back('\n');
    }
    return text.append(kTail);
}

std::string batch_version_text() { return std::string(kBatchProgram) + " " + QUILLORA_VERSION + "\n"; }

} // namespace quillora
