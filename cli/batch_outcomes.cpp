/*
 * Turns what became of each picture into message lines, counts and report entries, and builds the
 * recipe a picture is stamped by from the options. For one picture, noted prints what the stamp
 * had to say, while add counts and reports it, so add must be called once per picture. Both write
 * through the shared progress display, where --quiet and --verbose decide which lines appear.
 */
#include "cli/batch_run.h"

#include "cli/rerun.h"
#include "road/text_fields.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    // A text that doesn't parse gives an empty template and no error, so a mistake has to be
    // caught before this point.
    TextTemplate text_template(const std::string& text)
    {
        auto fields = parse_text_template(text);
        return fields ? std::move(*fields) : TextTemplate {};
    }

    std::string side_words(SizeSide side)
    {
        return side == SizeSide::Short ? "shorter side" : side == SizeSide::Long ? "longer side" : "width";
    }

    // What --verbose says of one picture: the size when it shrank, the colour auto chose.
    // "{artist} and {lens} came out empty (...)": without a value the text keeps its separators.
    std::string empty_fields_warning(const std::vector<std::string>& fields)
    {
        // Joins the names as in a sentence: "{a}", "{a} and {b}", "{a}, {b} and {c}".
        std::string names;
        for (std::size_t i = 0; i < fields.size(); ++i)
            names += (i == 0 ? "" : i + 1 == fields.size() ? " and " : ", ") + fields[i];
        // Needs at least one field, which noted checks. The closing brace is cut off to make room
        // for the fallback: "{artist}" becomes "{artist|TEXT}".
        const std::string& first = fields.front();
        return names + " came out empty: the picture has no value for " + (fields.size() == 1 ? "it" : "them")
            + " (give a fallback, " + first.substr(0, first.size() - 1) + "|TEXT}, or --missing TEXT)";
    }

    // Builds up to three parts joined by "; ", or an empty string when there is nothing to say. A
    // relative size of 5 that gave 60 px and was then shrunk to 48 reads "text size 60 px (5% of
    // the width); text made smaller to fit, 60 to 48 px". A shrunk_from of 0 means the text kept
    // its size.
    std::string stamp_note(const BatchOptions& options, const StampNotes& notes)
    {
        std::string note;
        if (const double share = options.mark.request.relative_size; share > 0)
            note = "text size " + std::to_string(notes.shrunk_from > 0 ? notes.shrunk_from : notes.font_size) + " px ("
                + QString::number(share).toStdString() + "% of the " + side_words(options.mark.request.relative_side)
                + ")";
        if (!note.empty() && notes.shrunk_from > 0)
            note += "; ";
        if (notes.shrunk_from > 0)
            note += "text made smaller to fit, " + std::to_string(notes.shrunk_from) + " to "
                + std::to_string(notes.font_size) + " px";
        if (options.mark.request.style.auto_color) {
            if (!note.empty())
                note += "; ";
            note += notes.fill == kWhite ? "colour auto: white" : "colour auto: near-black";
        }
        return note;
    }

} // namespace

void say(std::FILE* err, const std::string& line) { print_line(err, std::string(kBatchProgram) + ": " + line); }

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

PictureRecipe recipe_for(const BatchOptions& options, const std::shared_ptr<const Logo>& logo)
{
    // Either --overwrite or --update is enough to replace an existing output. Without a text and a
    // logo, visible is false.
    PictureRecipe recipe {
        .request = options.mark.request,
        .encode = options.write.encode,
        .existing = options.write.overwrite || options.run.update ? Existing::Replace : Existing::Keep,
        // The options were checked when parsed, the text's fields with them.
        .text = text_template(options.mark.text),
        .missing = options.mark.missing,
        .resize = options.write.resize,
        .visible = !options.mark.text.empty() || logo != nullptr,
        .invisible = { .payload = options.mark.invisible, .key = options.mark.key },
    };
    recipe.request.logo = logo;
    recipe.request.stacked_lines = true;
    // When no recipe is to be written, the empty string also clears whatever the copied encode
    // options held.
    recipe.encode.recipe = writes_recipe(options) ? recipe_text(options) : std::string();
    // Without fields the text is the same for every picture: filled in once, here.
    recipe.request.text
        = QString::fromStdString(recipe.text.has_fields() ? options.mark.text : fill_text(recipe.text, {}, {}));
    return recipe;
}

void describe_output(const fs::path& output, FileRecord& record)
{
    std::error_code error;
    // If the size can't be read, file_size returns the largest unsigned value, which the cast
    // turns into -1.
    record.bytes = static_cast<std::int64_t>(fs::file_size(output, error));
    QByteArray head(1 << 19, '\0'); // past the metadata segments that come before a JPEG's frame header
    std::ifstream file(output, std::ios::binary);
    file.read(head.data(), head.size());
    // Cuts the buffer to what was really read, so a short file isn't followed by zero bytes. A
    // file that can't be opened leaves it empty.
    head.truncate(static_cast<qsizetype>(file.gcount()));
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    // Takes the size from the header without decoding the picture. An unreadable one gives -1 by
    // -1, which is recorded as 0 by 0.
    const QSize size = QImageReader(&buffer).size();
    record.width = std::max(0, size.width());
    record.height = std::max(0, size.height());
}

void Outcomes::noted(const FileRecord& record, const StampNotes& notes)
{
    // Shown without --verbose, since the mark itself lacks something. It doesn't raise
    // counts.warned; add does that for its own warnings.
    if (!notes.empty_fields.empty() && !options.run.quiet)
        progress.line(std::string(kBatchProgram) + ": " + record.input.string()
            + ": warning: " + empty_fields_warning(notes.empty_fields));
    if (options.run.verbose)
        if (const std::string note = stamp_note(options, notes); !note.empty())
            progress.line(std::string(kBatchProgram) + ": " + record.input.string() + ": " + note);
}

void Outcomes::add(const FileRecord& record, const Warnings& warnings, const std::string& undrawn)
{
    const std::string name = std::string(kBatchProgram) + ": " + record.input.string() + ": ";
    // Counted once per picture, however many warnings it has, and counted even when not printed,
    // so that the summary can mention them. This count is separate from the status counted below.
    if (!warnings.empty()) {
        ++counts.warned;
        if (options.run.verbose)
            progress.line(name + "warning: " + one_line(warnings));
    }
    if (!undrawn.empty() && !options.run.quiet)
        progress.line(name + "warning: " + undrawn);
    switch (record.status) {
    case FileStatus::Written:
    case FileStatus::Read:
        ++counts.written;
        break;
    case FileStatus::Skipped:
        ++counts.skipped;
        if (options.run.verbose)
            progress.line(name + "skipped (" + record.reason + ")");
        break;
    // The reason is printed even under --quiet, unlike that of a skipped file, which needs
    // --verbose.
    case FileStatus::Failed:
        ++counts.failed;
        progress.line(name + record.reason);
        break;
    }
    // The report gets the record whatever its status and whatever was printed.
    report.file(record);
}

} // namespace quillora
