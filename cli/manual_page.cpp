// The man page, written from the option table: each section's options with their manual text,
// the ranges and defaults filled in from the table, among the page's own prose.

#include "cli/manual_page.h"

#include "cli/option_table.h"
#include "cli/option_text.h"

#include <cctype>

namespace quillora {

namespace {

    // Everything up to the OPTIONS heading, as finished roff: it passes through neither roff() nor
    // filled(), so an option's dashes are escaped by hand, and an option renamed in the table has
    // to be renamed here too. The closing newline matters, because manual_page_text appends ".SS"
    // right behind it and roff knows a request only at the start of a line. For the same reason no
    // line of prose may begin with a dot or an apostrophe.
    constexpr std::string_view kHead = R"(.TH QUILLORA-BATCH 1 "2026" "Quillora" "User Commands"
.SH NAME
quillora-batch \- stamp a text watermark onto many pictures at once
.SH SYNOPSIS
.B quillora-batch
[\fIOPTIONS\fR] \fIINPUT\fR... \fB\-\-output\fR \fIDIR\fR
.SH DESCRIPTION
.B quillora-batch
applies exactly the watermark of the Quillora window to many pictures and writes the results
to \fIDIR\fR. An \fIINPUT\fR is a picture file or a folder: the files in it that are not
hidden, with \fB\-\-recursive\fR also those of its sub-folders. A picture's format is found
from its content, not its name. It needs no display.
.PP
Each output is named after its input with the format's ending (\fB.jpg\fR, \fB.png\fR, \fB.webp\fR, \fB.avif\fR or \fB.tif\fR), in
\fIDIR\fR, keeping the sub-folders below each \fIINPUT\fR folder with \fB\-\-recursive\fR.
Inputs are never changed or replaced by accident: when two inputs would give the same output,
or an output would replace another input, nothing is written. An existing output is an error
for that file unless \fB\-\-overwrite\fR is given; with it, an output that is its own input
(an \fB\-\-output\fR folder that holds the inputs) replaces that picture by its watermarked
copy, read whole first, as saving over the source does in the window. Every file appears
complete or not at all.
.PP
Outputs are written only into \fIDIR\fR and real folders below it. An existing output that is
a symbolic link is, with \fB\-\-overwrite\fR, replaced by the new file as the link itself:
what it points to is never opened or changed (unless it is that output's own input, which is
then replaced as above). A sub-folder of \fIDIR\fR that is a symbolic link is not entered: its
pictures fail with a line saying so. Staging files that an earlier run left when it was
killed (\fB.\fR\fINAME\fR\fB.quillora\-\fR\fIPID\fR\fB\-\fR\fIN\fR, of a process that no longer exists)
are removed from the folders a run writes to.
.PP
File names are taken as the bytes they are, in any encoding. When one is printed, control
characters and bytes that are not UTF-8 are shown as escapes (\fB\ee\fR, \fB\en\fR,
\fB\exe9\fR) and a backslash as \fB\e\e\fR, so each report stays one line.
.PP
Several pictures are processed at a time, never more than \fB\-\-jobs\fR, and fewer when the
free memory does not hold that many. A picture whose estimate passes what a hard limit leaves
(the control group's, v2 or v1, less what the group holds; or \fBulimit \-v\fR) fails with
\(lqthere is not enough memory\(rq before it is read, instead of the kernel ending the run. A file that fails is reported on standard error with
its path and the reason, and the others go on. A picture on which the mark draws no pixel (a
tiled text too long for one copy to fit across it, a text whose fields came out empty, a place
outside the picture) fails with the reason, \fB\-\-cover\fR named where it would draw the
text, and nothing is written for it. On a terminal a progress line shows the
pictures done, the rate and the time left. The run ends with the line
\(lq\fIN\fR written, \fIM\fR failed\(rq, followed by \(lq, \fIK\fR skipped\(rq and
\(lq, \fIW\fR with metadata warnings\(rq when there are any. Metadata that cannot be read or
written (a broken maker note, say) never fails a picture; its warnings, each complaint once,
are shown only with \fB\-\-verbose\fR, which also says once before the summary what the count means:
the pictures were written with the mark, and only the metadata their warnings name was left out.
.SH OPTIONS
)";

    // After the options of the section of what the mark says.
    constexpr std::string_view kFieldsNote = R"(.PP
The text may hold fields, filled in from each picture: {filename}, {stem}, {date} (taken,
YYYY-MM-DD; {date:%d %B %Y} with strftime's conversions), {year}, {camera}, {lens}, {artist},
{copyright}, {width}, {height}; {{ and }} for braces, \en for a line break. An unknown field
exits 2 naming it. A field may carry its own stand-in for a picture that lacks its value:
{artist|Ana Lima} (empty, {lens|}, leaves it out on purpose); a formatted date takes it before
the format, {date|undated:%Y}, since the format runs to the brace. A field that comes out empty
(no value, no stand-in, no \fB\-\-missing\fR) is said once per picture on standard error, as its
separators stay.
)";

    // After the options of processing: what is taken from folders and lists.
    constexpr std::string_view kCameraFolders = R"(.SS Camera folders
Files found in folders or read from a \fB\-\-files\-from\fR list whose name or first bytes say they are no picture
format the tool reads (sidecars \fB.xmp\fR, thumbnails \fB.thm\fR, \fB.txt\fR and \fB.json\fR notes)
are skipped, not failed, and counted in the summary (\(lq120 written, 0 failed, 3 skipped\(rq), as
is the half of a RAW and JPEG shot that \fB\-\-pairs\fR does not take. In folders, hidden files and folders
(a name starting with a dot, such as \fB.DS_Store\fR) are not looked at. A file named as an \fIINPUT\fR that is no
picture fails, and so does one whose name claims a picture format but whose bytes are not.
)";

    // Opens with a subsection, so Streams still belongs to OPTIONS; the top-level sections follow
    // it. Between .nf and .fi the example lines keep their breaks, and \e prints the shell's
    // backslash, where a bare one at the end of a line would make roff join it to the next.
    constexpr std::string_view kTail = R"(.SS Streams
A single \fIINPUT\fR \fB\-\fR reads the picture from standard input (its output is named
\fBstdin\fR). \fB\-\-output \-\fR writes the one output to standard output; it is refused for
more than one input and when standard output is a terminal.
.SH SIGNALS
SIGINT, SIGTERM (a job runner's eviction) and SIGHUP let the pictures under way finish and
start no others; the report ends with its summary and \fB"interrupted":true\fR. A second
signal, or SIGKILL, ends the run at once: no output is half\-written (staging files of dead runs
are removed by the next run), and \fB\-\-skip\-existing\fR resumes it, as the interrupted run's last
line says (and an output that already exists, failing without it, says the same).
.SH EXIT STATUS
.TP
.B 0
Every picture was written, or skipped.
.TP
.B 1
At least one picture failed; the others were written. Or the inputs held no picture to do: an empty
folder, or one whose pictures are all in sub-folders without \fB\-\-recursive\fR (the tool says to add it).
A rerun that keeps every earlier output (\fB\-\-skip\-existing\fR, \fB\-\-update\fR) found its work: 0.
.TP
.B 2
Nothing was done: the command line is wrong (an INPUT that does not exist too, such as the words of
an unquoted \fB\-\-text\fR: the tool says to quote it), the font or the logo cannot be loaded, the output folder
cannot be made, or two inputs would give the same output or an output would replace an input.
.TP
.B 129
The terminal closed (SIGHUP): as for 130.
.TP
.B 130
Interrupted: the pictures under way were finished, no others were started.
.SH EXAMPLES
.nf
quillora-batch \-\-text "\(co Ana Lima" holiday/*.jpg \-\-output watermarked
quillora-batch \-r \-\-text SAMPLE \-\-layout single \-\-size 60 \e
    \-\-format png shoot/ \-o out/
quillora-batch \-\-logo logo.svg \-\-text "\(co Ana Lima" \-\-layout single \e
    \-\-position bottom\-right \-\-size 5% \-\-margin 4% shoot/ \-o out/
.fi
)";

    // Dashes as roff wants them in names.
    std::string roff(std::string_view text)
    {
        std::string out;
        for (const char c : text) {
            // The backslash goes in first and the dash follows through the common append below, so
            // font-index becomes font\-index. Any other character passes unchanged, a backslash
            // included, so text that is roff already would get a second backslash before each \-.
            if (c == '-')
                out += '\\';
            out += c;
        }
        return out;
    }

    // A value name with its placeholders in italics: W[,COLOR] is \fIW\fR[,\fICOLOR\fR].
    std::string roff_value(std::string_view value_name)
    {
        std::string out;
        // Each round takes a whole run of capitals or a single other character, and the branches
        // move i themselves. For W[,COLOR] the run W ends at 1, the bracket and the comma go out
        // one by one, COLOR runs from 3 to 8, and the closing bracket comes last.
        for (std::size_t i = 0; i < value_name.size();) {
            std::size_t end = i;
            // isupper is undefined for negative values, which a byte beyond ASCII has where char
            // is signed.
            while (end < value_name.size() && std::isupper(static_cast<unsigned char>(value_name[end])))
                ++end;
            // Only capitals make a run, so a digit or a dash ends it: N-M gives two italic letters
            // with \- between them.
            if (end > i) {
                out.append("\\fI").append(value_name.substr(i, end - i)).append("\\fR");
                i = end;
            } else {
                out += roff(value_name.substr(i, 1));
                ++i;
            }
        }
        return out;
    }

    // Builds the one line that names an option in the page, without a newline at its end. Short
    // name o, long name output and value DIR give \fB\-o\fR, \fB\-\-output\fR \fIDIR\fR. With
    // lists_choices the choices stand in place of the value name, which is then not shown at all.
    std::string entry_head(const OptionDef& option, std::string_view value_name, bool lists_choices)
    {
        std::string head;
        // A zero short_name means the option has none, and the head starts with the long name.
        if (option.short_name)
            head.append("\\fB\\-").append(1, option.short_name).append("\\fR, ");
        head.append("\\fB\\-\\-").append(roff(option.long_name)).append("\\fR");
        if (lists_choices) {
            std::string choices;
            // The bar goes before each choice but the first and stays outside the bold: jpg and
            // png give \fBjpg\fR|\fBpng\fR.
            for (const std::string_view choice : option.choices)
                choices.append(choices.empty() ? "" : "|").append("\\fB").append(roff(choice)).append("\\fR");
            head.append(" ").append(choices);
        } else if (!value_name.empty()) {
            head.append(" ").append(roff_value(value_name));
        }
        return head;
    }

} // namespace

std::string manual_entry_head(const OptionDef& option, bool other_form)
{
    // Both forms share the option's names and differ in the value. The second shows its own value
    // name even when the first lists choices, hence the false. Asked for a form the option does
    // not have, the function falls through to the main one.
    if (other_form && option.other_form)
        return entry_head(option, option.other_form->value_name, false);
    return entry_head(option, option.value_name, option.manual_lists_choices);
}

// Joins the fixed prose and the table's entries into one string. Each piece has to end with a
// newline, since the next begins with a request.
std::string manual_page_text()
{
    std::string text(kHead);
    // The table is walked once for each section, so sections come in the order of kSections and
    // entries within one in table order. An option whose section is not in kSections would be left
    // out of the page without a word.
    for (const OptionSection section : kSections) {
        text.append(".SS ").append(section_title(section)).append("\n");
        for (const OptionDef& option : option_table()) {
            // .TP takes the next line as the tag and what follows as its indented text, so the
            // head has to stay on one line. The alias, when there is one, gets a sentence of its
            // own after the manual text.
            if (option.section == section)
                text.append(".TP\n" + manual_entry_head(option, false) + "\n" + filled(option.manual, option)
                    + (option.alias.empty() ? "" : "\nAlso written \\fB\\-\\-" + roff(option.alias) + "\\fR.") + "\n");
            // The other form goes by its own section, so one option may appear under two headings,
            // or twice under one with the main form first. Its text is filled from the same
            // option, and the alias is not repeated.
            if (const OptionForm* form = option.other_form; form && form->section == section)
                text.append(".TP\n" + manual_entry_head(option, true) + "\n" + filled(form->manual, option) + "\n");
        }
        // Added after the section's last entry; the .PP it starts with ends that entry's indent,
        // or the note would read as part of the last option.
        if (section == OptionSection::MarkContent)
            text.append(kFieldsNote);
        // This text brings its own .SS heading, so it stands as a subsection between Processing
        // and whatever section comes next.
        if (section == OptionSection::Processing)
            text.append(kCameraFolders);
    }
    return text.append(kTail);
}

} // namespace quillora
