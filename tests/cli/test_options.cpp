/*
 * Feeds argument lists to parse_options and checks what comes back: the action, the exit status,
 * the message or one parsed field. Defaults and accepted values are rows that name a field, which
 * field() turns into text, so numbers, enums, colours and lists share one column type. Refused
 * commands are compared by a part of their message instead. The last test reads the help text
 * itself for its headings, ranges and line width.
 */
#include "cli/options.h"

#include <QStringList>
#include <QTest>

#include <string>
#include <vector>

using namespace quillora;

namespace {

// The words hold the arguments alone, without a program name in front, and nothing else is passed
// to parse_options. That is why --preset, which needs a reader, is refused in these tests.
ParsedCommand parse(const QStringList& arguments)
{
    std::vector<std::string> words;
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    return parse_options(words);
}

// The smallest command that runs, with the extra arguments in front.
QStringList with_required(QStringList extra)
{
    // Since the last of a repeated option wins, the SAMPLE text added here beats a --text among
    // the extras, and an extra option without its value would take "--text" as one. Rows that test
    // either case write out their whole list.
    return extra << QStringLiteral("--text") << QStringLiteral("SAMPLE") << QStringLiteral("--output")
                 << QStringLiteral("out") << QStringLiteral("in.jpg");
}

// Puts "|" between words, so "*.jpg" and "*.TIF" give "*.jpg|*.TIF". The separator depends on the
// text so far being empty, so there is none in front of the first word.
std::string join(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : "|") + word;
    return text;
}

// One parsed field as text, so a single table can check all of them.
QString field(const BatchOptions& options, const QString& name)
{
    if (name == u"text")
        return QString::fromStdString(options.mark.text);
    if (name == u"font")
        return QString::fromStdString(options.mark.font.stem);
    if (name == u"size")
        return QString::number(options.mark.request.font_size);
    if (name == u"rotation")
        return QString::number(options.mark.request.rotation);
    if (name == u"transparency")
        return QString::number(options.mark.request.transparency);
    if (name == u"layout")
        return options.mark.request.layout == Layout::Tiled ? QStringLiteral("tiled") : QStringLiteral("single");
    if (name == u"assets")
        return QString::fromStdString(options.mark.font.assets_dir);
    // "same" is a flag beside the encoding format, not a format of its own, so both are shown:
    // "same, else jpg". The format appears as its file ending, which is why rows for jpeg and tiff
    // expect "jpg" and "tif".
    if (name == u"format")
        return (options.write.same_format ? QStringLiteral("same, else ") : QString())
            + QString::fromLatin1(format_ending(options.write.encode.format));
    // Whatever is neither Jpeg nor Raw shows as "both", so a new value of the enum would need its
    // own branch here.
    if (name == u"pairs")
        return options.read.selection.pairs == Pairs::Jpeg ? QStringLiteral("jpeg")
            : options.read.selection.pairs == Pairs::Raw   ? QStringLiteral("raw")
                                                           : QStringLiteral("both");
    if (name == u"subsampling")
        return options.write.encode.subsampling == ChromaSubsampling::S444 ? QStringLiteral("444")
                                                                           : QStringLiteral("420");
    // A long edge alone leaves the height at 0: "2048" shows as "2048x0" and "800!" as "800x0!".
    // The mark at the end stands for leave to enlarge.
    if (name == u"resize")
        return options.write.resize.empty() ? QStringLiteral("none")
                                            : QStringLiteral("%1x%2%3")
                                                  .arg(options.write.resize.width)
                                                  .arg(options.write.resize.height)
                                                  .arg(options.write.resize.enlarge ? "!" : "");
    if (name == u"quality")
        return QString::number(options.write.encode.quality);
    // Zero stands for one job per core. It comes from leaving the option out, since "--jobs 0" is
    // refused.
    if (name == u"jobs")
        return QString::number(options.run.jobs);
    if (name == u"metadata")
        return options.write.encode.metadata == MetadataPolicy::Safe ? QStringLiteral("safe")
            : options.write.encode.metadata == MetadataPolicy::All   ? QStringLiteral("all")
                                                                     : QStringLiteral("none");
    if (name == u"overwrite")
        return options.write.overwrite ? QStringLiteral("yes") : QStringLiteral("no");
    if (name == u"recursive")
        return options.read.recursive ? QStringLiteral("yes") : QStringLiteral("no");
    if (name == u"output")
        return QString::fromStdString(options.write.output_dir);
    // Zero here means that the size is in pixels and font_size counts; a share of 0% is refused,
    // so the two cannot be confused.
    if (name == u"relative size")
        return QString::number(options.mark.request.relative_size);
    // The mask keeps the low 24 bits, so a set alpha byte above them cannot stretch the text
    // beyond six digits.
    if (name == u"background")
        return QString::asprintf("%06x", options.write.encode.background & 0xFFFFFFu);
    // An automatic colour hides the stored one. Otherwise the digits run red, green, blue, alpha,
    // so solid navy is "000080ff".
    if (name == u"color") {
        const Rgba& c = options.mark.request.style.color;
        return options.mark.request.style.auto_color ? QStringLiteral("auto")
                                                     : QString::asprintf("%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
    }
    if (name == u"size side")
        return QString::number(int(options.mark.request.relative_side));
    // A length given in percent of the text size shows as that percent.
    const auto length = [](int pixels, const std::optional<double>& share) {
        // A share that is present hides the pixel count. A row that sets percent and then pixels
        // therefore fails if the old share is not cleared.
        return share ? QString::number(*share) + "%" : QString::number(pixels);
    };
    if (name == u"outline") {
        // The colour is printed even at width 0, so having no outline reads "0 000000". Its alpha
        // is not shown.
        const Outline& o = options.mark.request.style.outline;
        return length(o.width, o.width_share) + QString::asprintf(" %02x%02x%02x", o.color.r, o.color.g, o.color.b);
    }
    if (name == u"shadow") {
        // The three lengths are formatted one by one, since each may be in pixels or percent:
        // "-10% 3 2% ff0000". With the shadow off, none of the stored values are shown.
        const Shadow& s = options.mark.request.style.shadow;
        return s.on
            ? QStringList { length(s.dx, s.dx_share), length(s.dy, s.dy_share), length(s.blur, s.blur_share) }.join(
                  u' ')
                + QString::asprintf(" %02x%02x%02x", s.color.r, s.color.g, s.color.b)
            : QStringLiteral("none");
    }
    // Enums without a short text of their own are shown as numbers; the rows cast the expected
    // enumerator in the same way, so no number is written out by hand.
    if (name == u"position")
        return QString::number(int(options.mark.request.placement.anchor));
    // The same number is stored for both units and margin_relative tells them apart, so the unit
    // is part of the compared text: "24px" or "2.5%".
    if (name == u"margin")
        return QString::number(options.mark.request.placement.margin)
            + (options.mark.request.placement.margin_relative ? "%" : "px");
    if (name == u"fit")
        return options.mark.request.placement.fit == Fit::Shrink ? QStringLiteral("shrink") : QStringLiteral("clip");
    // The gaps are shown only while the cover is on, horizontal before vertical, as in "1,0.5".
    if (name == u"cover")
        return options.mark.request.cover.on
            ? QString("%1,%2").arg(options.mark.request.cover.gap_x).arg(options.mark.request.cover.gap_y)
            : QStringLiteral("off");
    if (name == u"include")
        return QString::fromStdString(join(options.read.selection.include));
    if (name == u"exclude")
        return QString::fromStdString(join(options.read.selection.exclude));
    if (name == u"verbose")
        return options.run.verbose ? QStringLiteral("yes") : QStringLiteral("no");
    if (name == u"name")
        return QString::fromStdString(options.write.name_template);
    if (name == u"skip-existing")
        return options.run.skip_existing ? QStringLiteral("yes") : QStringLiteral("no");
    if (name == u"update")
        return options.run.update ? QStringLiteral("yes") : QStringLiteral("no");
    if (name == u"recipe")
        return options.run.recipe ? QStringLiteral("yes") : QStringLiteral("no");
    // The separator setting is appended to the list name, so one row can check both: "-|null" is a
    // list on standard input with NUL between names.
    if (name == u"files-from")
        return QString::fromStdString(options.read.files_from) + (options.read.null_separated ? "|null" : "");
    if (name == u"shard")
        return QString("%1/%2").arg(options.read.shard.index).arg(options.read.shard.count);
    if (name == u"report")
        return QString::fromStdString(options.run.report);
    if (name == u"quiet")
        return options.run.quiet ? QStringLiteral("yes") : QStringLiteral("no");
    if (name == u"dry-run")
        return options.run.dry_run ? QStringLiteral("yes") : QStringLiteral("no");
    if (name == u"font file")
        return QString::fromStdString(options.mark.font.file);
    if (name == u"font family")
        return QString::fromStdString(options.mark.font.family);
    if (name == u"font index")
        return QString::number(options.mark.font.index);
    if (name == u"missing")
        return QString::fromStdString(options.mark.missing);
    // The size is shown with the name even when no --logo-size was given; it then reads "0px", a
    // value that cannot be asked for because a size of 0 is refused.
    if (name == u"logo")
        return QString::fromStdString(options.mark.logo) + "|" + QString::number(options.mark.request.logo_size.value)
            + (options.mark.request.logo_size.relative ? "%" : "px");
    if (name == u"inputs") {
        QStringList inputs;
        for (const auto& input : options.read.inputs)
            inputs << QString::fromStdString(input);
        return inputs.join(u'|');
    }
    // qFatal ends the whole test program, so a row with a misspelt field name cannot pass
    // unnoticed. It does not return, which is why no value follows.
    qFatal("unknown field %s", qPrintable(name));
}

} // namespace

// Qt Test calls the slot ending in _data first and then runs the slot of the same name once for
// each row, so a failure is reported with the row's name.
class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void defaults_are_the_window_start_values_data()
    {
        // Both columns are QString; Qt Test turns a plain literal in a row into one. The order of
        // the values in a row has to follow the order of these columns.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("font arial") << "font"
                                    << "arial";
        QTest::newRow("size 40") << "size"
                                 << "40";
        QTest::newRow("rotation 45") << "rotation"
                                     << "45";
        QTest::newRow("transparency 128") << "transparency"
                                          << "128";
        QTest::newRow("layout tiled") << "layout"
                                      << "tiled";
        QTest::newRow("assets: default search") << "assets"
                                                << "";
        QTest::newRow("format jpg") << "format"
                                    << "jpg";
        QTest::newRow("quality 75") << "quality"
                                    << "75";
        // Zero is the stored default although the option itself accepts 1 to 256.
        QTest::newRow("jobs: one per core") << "jobs"
                                            << "0";
        QTest::newRow("metadata safe") << "metadata"
                                       << "safe";
        QTest::newRow("no overwrite") << "overwrite"
                                      << "no";
        QTest::newRow("not recursive") << "recursive"
                                       << "no";
        QTest::newRow("size in pixels") << "relative size"
                                        << "0";
        // The colour's own alpha is solid. The 128 of the transparency row is kept in a separate
        // field, so the two defaults do not contradict each other.
        QTest::newRow("colour white, solid") << "color"
                                             << "ffffffff";
        QTest::newRow("no outline") << "outline"
                                    << "0 000000";
        QTest::newRow("no shadow") << "shadow"
                                   << "none";
        // The default anchor is a place of its own, distinct from the named ones; it gets no
        // margin, whereas a named place gets 2%.
        QTest::newRow("position default") << "position" << QString::number(int(Anchor::Default));
        QTest::newRow("fit shrink") << "fit"
                                    << "shrink";
        QTest::newRow("the window's grid") << "cover"
                                           << "off";
        QTest::newRow("every file included") << "include"
                                             << "";
        QTest::newRow("nothing excluded") << "exclude"
                                          << "";
        QTest::newRow("not verbose") << "verbose"
                                     << "no";
        QTest::newRow("outputs named by stem") << "name"
                                               << "{stem}";
        QTest::newRow("existing outputs are errors") << "skip-existing"
                                                     << "no";
        QTest::newRow("no update") << "update"
                                   << "no";
        QTest::newRow("no recipe") << "recipe"
                                   << "no";
        QTest::newRow("no list") << "files-from"
                                 << "";
        // Shares count from 0, so share 0 of 1 is the whole job.
        QTest::newRow("the whole job") << "shard"
                                       << "0/1";
        QTest::newRow("no report") << "report"
                                   << "";
        QTest::newRow("not quiet") << "quiet"
                                   << "no";
        QTest::newRow("not a dry run") << "dry-run"
                                       << "no";
        QTest::newRow("subsampling 420") << "subsampling"
                                         << "420";
        QTest::newRow("resize: none") << "resize"
                                      << "none";
        QTest::newRow("pairs: the JPEG") << "pairs"
                                         << "jpeg";
    }
    void defaults_are_the_window_start_values()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        const ParsedCommand command = parse(with_required({}));
        // The action comes before the field, so a command that was refused is reported as such and
        // not as a wrong default.
        QCOMPARE(command.action, CommandAction::Run);
        QCOMPARE(field(command.options, name), value);
    }

    void accepted_values_data()
    {
        // The arguments are a list in a row, so they have to be written as an explicit
        // QStringList; the two expected columns can be plain literals.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // The two ends of a range are accepted here, and the values one step outside, 19 and 201
        // for the size, are in the table of refused commands. Widening a range means changing both
        // tables and the range in the help test.
        QTest::newRow("size low end") << QStringList { "--size", "20" } << "size"
                                      << "20";
        QTest::newRow("size high end") << QStringList { "--size", "200" } << "size"
                                       << "200";
        // The range goes on below zero: -180 is tested further down and -181 is refused.
        QTest::newRow("rotation low end") << QStringList { "--rotation", "0" } << "rotation"
                                          << "0";
        QTest::newRow("rotation high end") << QStringList { "--rotation", "180" } << "rotation"
                                           << "180";
        QTest::newRow("transparency low end") << QStringList { "--transparency", "0" } << "transparency"
                                              << "0";
        QTest::newRow("transparency high end") << QStringList { "--transparency", "255" } << "transparency"
                                               << "255";
        QTest::newRow("quality low end") << QStringList { "--quality", "1" } << "quality"
                                         << "1";
        QTest::newRow("quality high end") << QStringList { "--quality", "100" } << "quality"
                                          << "100";
        QTest::newRow("jobs low end") << QStringList { "--jobs", "1" } << "jobs"
                                      << "1";
        QTest::newRow("jobs high end") << QStringList { "--jobs", "256" } << "jobs"
                                       << "256";
        // A display name is stored as its stem, so "Times New Roman" and "times" mean the same
        // font from here on.
        QTest::newRow("font by display name") << QStringList { "--font", "Times New Roman" } << "font"
                                              << "times";
        QTest::newRow("font by stem") << QStringList { "--font", "l_10646" } << "font"
                                      << "l_10646";
        // A path goes into the file field, not the stem, and its blank is kept, since the words
        // arrive already split.
        QTest::newRow("font file by path") << QStringList { "--font", "/usr/share/fonts/a b.ttf" } << "font file"
                                           << "/usr/share/fonts/a b.ttf";
        // No folder is needed: the ending marks it as a file. It counts in capitals too, and the
        // name keeps its case.
        QTest::newRow("font file by ending") << QStringList { "--font", "Mine.OTF" } << "font file"
                                             << "Mine.OTF";
        // Family and style stay together in one string, with the colon between them.
        QTest::newRow("font family and style") << QStringList { "--font", "DejaVu Serif:bold" } << "font family"
                                               << "DejaVu Serif:bold";
        // Without a style the family has to be installed, as the refusal of "No Such Family"
        // shows, so this row needs DejaVu Serif to be found where the tests run.
        QTest::newRow("installed family alone") << QStringList { "--font", "DejaVu Serif" } << "font family"
                                                << "DejaVu Serif";
        // The later --font names a stem, and the file from the first one must not survive beside
        // it, or two sources for the font would be set at once.
        QTest::newRow("a later name replaces a file")
            << QStringList { "--font", "x.ttf", "--font", "cour" } << "font file"
            << "";
        QTest::newRow("face of a collection") << QStringList { "--font-index", "3" } << "font index"
                                              << "3";
        QTest::newRow("missing field text") << QStringList { "--missing", "n/a" } << "missing"
                                            << "n/a";
        QTest::newRow("layout single") << QStringList { "--layout", "single" } << "layout"
                                       << "single";
        QTest::newRow("format png") << QStringList { "--format", "png" } << "format"
                                    << "png";
        // Both spellings give one format, and its ending is "jpg".
        QTest::newRow("format jpeg spelt out") << QStringList { "--format", "jpeg" } << "format"
                                               << "jpg";
        QTest::newRow("format webp") << QStringList { "--format", "webp" } << "format"
                                     << "webp";
        QTest::newRow("format avif") << QStringList { "--format", "avif" } << "format"
                                     << "avif";
        QTest::newRow("format tiff") << QStringList { "--format", "tiff" } << "format"
                                     << "tif";
        QTest::newRow("format same") << QStringList { "--format", "same" } << "format"
                                     << "same, else jpg";
        // A plain format has to clear the flag that "same" set; otherwise the field would read
        // "same, else webp".
        QTest::newRow("format given again after same")
            << QStringList { "--format", "same", "--format", "webp" } << "format"
            << "webp";
        // "same" also puts the fallback back to JPEG. A PNG left over from the first option would
        // show here as "same, else png".
        QTest::newRow("format same after png: other pictures become JPEG, not PNG")
            << QStringList { "--format", "png", "--format=same" } << "format"
            << "same, else jpg";
        QTest::newRow("pairs: the RAW") << QStringList { "--pairs", "raw" } << "pairs"
                                        << "raw";
        // The template has to hold {ext}; the same command without it is refused.
        QTest::newRow("pairs: both, told apart by {ext}")
            << QStringList { "--pairs", "both", "--name", "{stem}-{ext}" } << "pairs"
            << "both";
        QTest::newRow("subsampling 444") << QStringList { "--subsampling", "444" } << "subsampling"
                                         << "444";
        // One number limits the long edge and leaves the height at 0, whichever way the picture is
        // turned.
        QTest::newRow("resize to a long edge") << QStringList { "--resize", "2048" } << "resize"
                                               << "2048x0";
        QTest::newRow("resize into a box") << QStringList { "--resize", "1600x1200" } << "resize"
                                           << "1600x1200";
        // The mark is the last character of the value and does not become part of the number.
        QTest::newRow("resize allowed to enlarge") << QStringList { "--resize=800!" } << "resize"
                                                   << "800x0!";
        QTest::newRow("metadata all") << QStringList { "--metadata", "all" } << "metadata"
                                      << "all";
        QTest::newRow("metadata none") << QStringList { "--metadata", "none" } << "metadata"
                                       << "none";
        QTest::newRow("assets folder") << QStringList { "--assets", "/opt/fonts" } << "assets"
                                       << "/opt/fonts";
        QTest::newRow("overwrite") << QStringList { "--overwrite" } << "overwrite"
                                   << "yes";
        QTest::newRow("value after =") << QStringList { "--size=64" } << "size"
                                       << "64";
        // A short option takes the rest of its word as the value; the next row gives the same
        // value as a word of its own.
        QTest::newRow("short option, value attached") << QStringList { "-j4" } << "jobs"
                                                      << "4";
        QTest::newRow("short option, value apart") << QStringList { "-j", "4" } << "jobs"
                                                   << "4";
        // The flag r is followed by j, which takes the remaining "3" as its value. The field
        // checked is the flag; a refused "j3" would fail at the action.
        QTest::newRow("short flags grouped") << QStringList { "-rj3" } << "recursive"
                                             << "yes";
        QTest::newRow("last of a repeated option wins") << QStringList { "--size", "30", "--size", "50" } << "size"
                                                        << "50";
        // Blanks are neither trimmed nor treated as an empty text, which is refused.
        QTest::newRow("text of blanks only") << QStringList { "--text", "   " } << "text"
                                             << "   ";
        // An option that needs a value takes the next word whatever it looks like. Checking for a
        // leading dash there would make such a text impossible to give, and negative rotations
        // too.
        QTest::newRow("text that looks like an option") << QStringList { "--text", "--size" } << "text"
                                                        << "--size";
        // Patterns add up, unlike options where the last one wins, and they keep both their order
        // and their case.
        QTest::newRow("include repeated, in order")
            << QStringList { "--include", "*.jpg", "--include=*.TIF" } << "include"
            << "*.jpg|*.TIF";
        QTest::newRow("exclude") << QStringList { "--exclude", "**/raw/*" } << "exclude"
                                 << "**/raw/*";
        QTest::newRow("verbose, short") << QStringList { "-v" } << "verbose"
                                        << "yes";
        // Uses each field that --name knows. The template is stored as given, with its braces, so
        // it is still unfilled after parsing.
        QTest::newRow("name template") << QStringList { "--name", "{parent}_{stem}-{ext}-{n}" } << "name"
                                       << "{parent}_{stem}-{ext}-{n}";
        QTest::newRow("skip existing") << QStringList { "--skip-existing" } << "skip-existing"
                                       << "yes";
        QTest::newRow("update, short") << QStringList { "-u" } << "update"
                                       << "yes";
        QTest::newRow("recipe") << QStringList { "--recipe" } << "recipe"
                                << "yes";
        // The test adds "in.jpg" after these arguments, so the row also shows that a list and an
        // INPUT can be given together.
        QTest::newRow("list on standard input, NUL-separated")
            << QStringList { "--files-from", "-", "-0" } << "files-from"
            << "-|null";
        QTest::newRow("share 3 of 8") << QStringList { "--shard", "3/8" } << "shard"
                                      << "3/8";
        // With 8 shares the highest one is 7, because counting starts at 0; "8/8" is refused.
        QTest::newRow("last share") << QStringList { "--shard=7/8" } << "shard"
                                    << "7/8";
        // Allowed because the pictures go to the folder "out". With "--output -" as well, both
        // would want standard output, and that is refused.
        QTest::newRow("report to standard output") << QStringList { "--report", "-" } << "report"
                                                   << "-";
        QTest::newRow("quiet, short") << QStringList { "-q" } << "quiet"
                                      << "yes";
        QTest::newRow("dry run, short") << QStringList { "-n" } << "dry-run"
                                        << "yes";
        // Options may stand between inputs. The "in.jpg" at the end is the one the test adds to
        // each command.
        QTest::newRow("inputs in order, around options") << QStringList { "a.jpg", "--size", "30", "b" } << "inputs"
                                                         << "a.jpg|b|in.jpg";
        // The percent sign sends the number to the relative size instead of the pixel size, and a
        // fraction is accepted there, though "40.5" pixels is refused.
        QTest::newRow("size as a share") << QStringList { "--size", "4%" } << "relative size"
                                         << "4";
        QTest::newRow("size as a fractional share") << QStringList { "--size", "2.5%" } << "relative size"
                                                    << "2.5";
        QTest::newRow("size a share of the long side") << QStringList { "--size", "4%", "--size-of", "long" }
                                                       << "size side" << QString::number(int(SizeSide::Long));
        // Here --size-of comes before the share it refers to, in the row before it after. Whether
        // the two fit together can therefore be judged only when all the words have been read.
        QTest::newRow("size a share of the width") << QStringList { "--size-of", "width", "--size", "4%" }
                                                   << "size side" << QString::number(int(SizeSide::Width));
        // The pixel size has to reset the share to 0, or the share given earlier would still be in
        // force.
        QTest::newRow("pixel size after a share wins")
            << QStringList { "--size", "4%", "--size", "60" } << "relative size"
            << "0";
        // The digits may be in either case; the field shows them in lower case and adds ff, the
        // solid alpha, when none was given.
        QTest::newRow("colour #rrggbb") << QStringList { "--color", "#1A2b3c" } << "color"
                                        << "1a2b3cff";
        // The last pair is the alpha, here 80, so this is red at about half strength.
        QTest::newRow("colour #rrggbbaa") << QStringList { "--color", "#ff000080" } << "color"
                                          << "ff000080";
        // Colour names are matched without regard to case.
        QTest::newRow("colour name") << QStringList { "--color", "Navy" } << "color"
                                     << "000080ff";
        QTest::newRow("colour spelt --colour") << QStringList { "--colour", "navy" } << "color"
                                               << "000080ff";
        // Each digit of the short form counts twice, so f becomes ff.
        QTest::newRow("colour #rgb") << QStringList { "--color", "#fff" } << "color"
                                     << "ffffffff";
        // The alpha is a fraction here: 0.5 of 255 is 127.5, which is rounded up to 128, or 80 in
        // hexadecimal.
        QTest::newRow("colour rgba()") << QStringList { "--color", "rgba(0, 0, 128, 0.5)" } << "color"
                                       << "00008080";
        QTest::newRow("colour of CSS Color 4") << QStringList { "--color", "rebeccapurple" } << "color"
                                               << "663399ff";
        // Sets the auto flag, so no fixed colour is shown.
        QTest::newRow("colour auto") << QStringList { "--color", "auto" } << "color"
                                     << "auto";
        // No extra arguments, so this is the default for the field, kept here next to the rows
        // that change it.
        QTest::newRow("JPEG background by default white") << QStringList {} << "background"
                                                          << "ffffff";
        QTest::newRow("JPEG background by name") << QStringList { "--background", "Navy" } << "background"
                                                 << "000080";
        // The result lands in the transparency field, which runs like an alpha value: 0 is
        // invisible and 255 solid. Half of 255 is 127.5 and is rounded up to 128.
        QTest::newRow("opacity 50% is alpha 128") << QStringList { "--opacity", "50%" } << "transparency"
                                                  << "128";
        QTest::newRow("opacity 0%") << QStringList { "--opacity", "0%" } << "transparency"
                                    << "0";
        QTest::newRow("opacity 100%") << QStringList { "--opacity", "100%" } << "transparency"
                                      << "255";
        // The colour may be left out and is then black.
        QTest::newRow("outline width, black") << QStringList { "--outline", "3" } << "outline"
                                              << "3 000000";
        QTest::newRow("outline with a colour") << QStringList { "--outline", "2,navy" } << "outline"
                                               << "2 000080";
        // A negative offset is allowed. Blur and colour may be left out and are then 0 and black.
        QTest::newRow("shadow offsets only") << QStringList { "--shadow", "2,-3" } << "shadow"
                                             << "2 -3 0 000000";
        QTest::newRow("shadow blur and colour") << QStringList { "--shadow", "4,4,6,#336699" } << "shadow"
                                                << "4 4 6 336699";
        QTest::newRow("outline in percent of the text size") << QStringList { "--outline", "4%,white" } << "outline"
                                                             << "4% ffffff";
        // The share keeps its fraction, whereas pixel widths are whole numbers.
        QTest::newRow("outline a fraction of a percent") << QStringList { "--outline", "0.5%" } << "outline"
                                                         << "0.5% 000000";
        QTest::newRow("shadow all in percent") << QStringList { "--shadow", "5%,5%,3%" } << "shadow"
                                               << "5% 5% 3% 000000";
        // The value starts with a dash but is still taken as the value of --shadow. Each length
        // carries its own unit, so percent and pixels may be mixed in one shadow.
        QTest::newRow("shadow percent and pixels mixed, negative share")
            << QStringList { "--shadow", "-10%,3,2%,red" } << "shadow"
            << "-10% 3 2% ff0000";
        // The shares are held apart from the pixel counts and win when shown, so a second --shadow
        // has to replace the whole shadow, including shares it does not mention.
        QTest::newRow("shadow in pixels after percent forgets the shares")
            << QStringList { "--shadow", "5%,5%,3%", "--shadow", "2,2" } << "shadow"
            << "2 2 0 000000";
        QTest::newRow("position bottom-right") << QStringList { "--layout", "single", "--position", "bottom-right" }
                                               << "position" << QString::number(int(Anchor::BottomRight));
        QTest::newRow("margin pixels") << QStringList { "--layout", "single", "--position", "top", "--margin", "24" }
                                       << "margin"
                                       << "24px";
        QTest::newRow("margin percent") << QStringList { "--layout", "single", "--position", "top", "--margin", "2.5%" }
                                        << "margin"
                                        << "2.5%";
        // A named place without --margin gets 2%, and the default place in the next row gets none,
        // so the margin can be settled only when the position is known.
        QTest::newRow("a named place keeps 2% without --margin")
            << QStringList { "--layout", "single", "--position", "bottom" } << "margin"
            << "2%";
        QTest::newRow("the window's place keeps none")
            << QStringList { "--layout", "single", "--position", "default" } << "margin"
            << "0px";
        // An explicit 0 must be told apart from no --margin at all, which would give 2% here.
        QTest::newRow("--margin 0 keeps none") << QStringList { "--position", "top", "--margin", "0" } << "margin"
                                               << "0px";
        // The tiled layout is the default, but a named place makes sense for a single line, so
        // --position switches to it. It does not do so when "--layout tiled" was asked for: that
        // pair is refused.
        QTest::newRow("position alone implies single") << QStringList { "--position", "top-left" } << "layout"
                                                       << "single";
        QTest::newRow("format in capitals") << QStringList { "--format", "WEBP" } << "format"
                                            << "webp";
        // The word after --rotation is its value even with a leading dash. The sign is stored as
        // given and not turned into 330.
        QTest::newRow("rotation clockwise") << QStringList { "--rotation", "-30" } << "rotation"
                                            << "-30";
        QTest::newRow("rotation half a turn clockwise") << QStringList { "--rotation", "-180" } << "rotation"
                                                        << "-180";
        QTest::newRow("fit clip") << QStringList { "--layout", "single", "--position", "left", "--fit", "clip" }
                                  << "fit"
                                  << "clip";
        // The gaps are in text heights, 1 across and 0.5 down when --spacing is left out.
        QTest::newRow("cover, default gaps") << QStringList { "--cover" } << "cover"
                                             << "1,0.5";
        QTest::newRow("spacing one number for both") << QStringList { "--cover", "--spacing", "2" } << "cover"
                                                     << "2,2";
        // The gaps may be given before the --cover they need, so that condition too is checked
        // after the last word.
        QTest::newRow("spacing two numbers") << QStringList { "--spacing", "0.25,3", "--cover" } << "cover"
                                             << "0.25,3";
        // With no size given the field holds 0 pixels, which stands for the default of twice the
        // text's height.
        QTest::newRow("logo, twice the text's height") << QStringList { "--logo", "mark.svg" } << "logo"
                                                       << "mark.svg|0px";
        QTest::newRow("logo size in pixels") << QStringList { "--logo", "m.png", "--logo-size", "120" } << "logo"
                                             << "m.png|120px";
        // The size may come before the logo it belongs to.
        QTest::newRow("logo size as a share, before the logo")
            << QStringList { "--logo-size", "7.5%", "--logo", "m.webp" } << "logo"
            << "m.webp|7.5%";
        // Number and unit are replaced together: 64 must not keep the percent sign of the earlier
        // 5%.
        QTest::newRow("last logo size wins")
            << QStringList { "--logo", "m.png", "--logo-size", "5%", "--logo-size", "64" } << "logo"
            << "m.png|64px";
        // After "--" a leading dash no longer makes an option. The "in.jpg" that the test adds
        // also falls behind it and is still read as an input.
        QTest::newRow("after --, dashes are inputs") << QStringList { "--", "-odd.jpg" } << "inputs"
                                                     << "-odd.jpg|in.jpg";
    }
    void accepted_values()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // The required options go after the extras here so that "--" swallows nothing of them.
        QStringList all = QStringList { "--text", "SAMPLE", "-o", "out" } + arguments;
        // Comes last, so it closes the list in the rows that check the inputs.
        all << "in.jpg";
        const ParsedCommand command = parse(all);
        // On failure this prints the parser's own message, which says why a command that ought to
        // run was refused.
        QVERIFY2(command.action == CommandAction::Run, command.message.c_str());
        QCOMPARE(command.exit_status, 0);
        QCOMPARE(field(command.options, name), value);
    }

    // Each row holds a complete command and a part of the expected message. The rows break one
    // rule at a time where they can, so that the message can be tied to a single cause.
    void refused_with_a_message_naming_the_option_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // Messages shared by several rows are named once. The range is written out here and not
        // taken from the option table, so a changed range makes these rows fail.
        const QString size = "--size must be a whole number from 20 to 200";
        const QString rotation = "--rotation must be a whole number from -180 to 180";
        const QString transparency = "--transparency must be a whole number from 0 to 255";
        const QString quality = "--quality must be a whole number from 1 to 100";
        const QString jobs = "--jobs must be a whole number from 1 to 256";
        QTest::newRow("size below") << with_required({ "--size", "19" }) << size;
        QTest::newRow("size above") << with_required({ "--size", "201" }) << size;
        // Pixel sizes are whole numbers, so a fraction is refused and not rounded.
        QTest::newRow("size fractional") << with_required({ "--size", "40.5" }) << size;
        QTest::newRow("size not a number") << with_required({ "--size", "big" }) << size;
        // The equals sign with nothing behind it still gives a value, so the complaint is about
        // the number and not that --size needs a value.
        QTest::newRow("size empty") << with_required({ "--size=" }) << size;
        // Twenty nines do not fit into 64 bits either. The number must be refused, not wrapped
        // round or cut to one that might lie within the range.
        QTest::newRow("size overflowing int") << with_required({ "--size", "99999999999999999999" }) << size;
        // The whole word has to be a number; stopping at the blank would accept 40.
        QTest::newRow("size with trailing blank") << with_required({ "--size", "40 " }) << size;
        QTest::newRow("rotation above") << with_required({ "--rotation", "181" }) << rotation;
        QTest::newRow("transparency below") << with_required({ "--transparency", "-1" }) << transparency;
        QTest::newRow("transparency above") << with_required({ "--transparency", "256" }) << transparency;
        QTest::newRow("quality below") << with_required({ "--quality", "0" }) << quality;
        QTest::newRow("quality above") << with_required({ "--quality", "101" }) << quality;
        QTest::newRow("jobs below") << with_required({ "--jobs", "0" }) << jobs;
        // The option was given as -j, but the message uses its long name.
        QTest::newRow("jobs above") << with_required({ "-j", "257" }) << jobs;
        // Only the start of the list of fonts is compared, so adding a font further down does not
        // break the row.
        QTest::newRow("unknown font") << with_required({ "--font", "Comic Sans" })
                                      << "--font must be one of \"Arial\" (arial)";
        QTest::newRow("family not installed, without a style") << with_required(
            { "--font", "No Such Family" }) << "or an installed family (\"Family\" or \"Family:style\")";
        // Fields in the text are checked while parsing. The list is written out because
        // with_required would add another --text after this one.
        QTest::newRow("unknown field in the text")
            << QStringList { "--text", "{colour}", "-o", "o", "i" } << "--text: unknown field {colour}";
        QTest::newRow("font index above")
            << with_required({ "--font-index", "65536" }) << "--font-index must be a whole number from 0 to 65535";
        // parse() passes the words alone and no way to read a preset.
        QTest::newRow("preset without a reader")
            << with_required({ "--preset", "p" }) << "--preset cannot be read here";
        QTest::newRow("unknown layout") << with_required({ "--layout", "diagonal" })
                                        << "--layout must be tiled or single, not 'diagonal'";
        const QString resize = "--resize must be a long edge such as 2048, or a box such as 1600x1200";
        QTest::newRow("resize zero") << with_required({ "--resize", "0" }) << resize;
        // The "x" announces a box, so a number has to follow it; the value is not read as a long
        // edge of 800.
        QTest::newRow("resize with a blank side") << with_required({ "--resize", "800x" }) << resize;
        QTest::newRow("resize negative") << with_required({ "--resize", "-5" }) << resize;
        QTest::newRow("resize past the largest side") << with_required({ "--resize", "65501" }) << resize;
        // A single mark is allowed, so the second one is left over as something that is not a
        // number.
        QTest::newRow("resize with two marks") << with_required({ "--resize", "800!!" }) << resize;
        QTest::newRow("pairs other") << with_required({ "--pairs", "all" })
                                     << "--pairs must be jpeg, raw or both, not 'all'";
        // Under the default name "{stem}" the RAW and the JPEG of one shot would get the same file
        // name. The template has to tell them apart with {ext}.
        QTest::newRow("pairs both without {ext}")
            << with_required({ "--pairs", "both" }) << "--pairs both writes the RAW and the JPEG of a shot";
        QTest::newRow("subsampling other")
            << with_required({ "--subsampling", "422" }) << "--subsampling must be 420 or 444, not '422'";
        QTest::newRow("unknown format") << with_required({ "--format", "gif" })
                                        << "--format must be jpg, png, webp, avif, tiff or same, not 'gif'";
        QTest::newRow("unknown metadata policy")
            << with_required({ "--metadata", "gps" }) << "--metadata must be safe, all or none";
        QTest::newRow("empty include") << with_required({ "--include=" }) << "--include must be a pattern";
        QTest::newRow("empty exclude") << with_required({ "--exclude", "" }) << "--exclude must be a pattern";
        // The fields of --name are a fixed set of four, and the message lists them together with
        // the one it does not know.
        QTest::newRow("name with an unknown field") << with_required(
            { "--name", "{stem}-{date}" }) << "--name knows the fields {stem}, {ext}, {parent} and {n}, not {date}";
        // A slash would lead into another folder, but the template makes the file name alone.
        QTest::newRow("name with a folder") << with_required({ "--name", "x/{stem}" }) << "--name makes a file name";
        QTest::newRow("empty name") << with_required({ "--name=" }) << "--name must not be empty";
        const QString shard = "--shard must be K/N, share K of N with 0 <= K < N";
        // Shares run from 0 to N - 1, so 8 of 8 is one too many.
        QTest::newRow("shard K = N") << with_required({ "--shard", "8/8" }) << shard;
        // With N at 0 there is no K below it, so even share 0 is refused.
        QTest::newRow("shard of none") << with_required({ "--shard", "0/0" }) << shard;
        QTest::newRow("shard without N") << with_required({ "--shard", "3" }) << shard;
        QTest::newRow("shard negative") << with_required({ "--shard", "-1/4" }) << shard;
        QTest::newRow("empty list name") << with_required({ "--files-from=" }) << "--files-from must name a file";
        QTest::newRow("empty report name") << with_required({ "--report", "" }) << "--report must name a file";
        // The separator describes how a list is read and has no meaning without one. An input is
        // present here, so that complaint does not come first.
        QTest::newRow("--null without a list") << with_required({ "--null" }) << "--null needs --files-from";
        // Keeping an earlier output and replacing it cannot both be meant. This row and the next
        // two cover the three pairs out of --skip-existing, --update and --overwrite.
        QTest::newRow("skip-existing with overwrite")
            << with_required({ "--skip-existing", "--overwrite" }) << "--skip-existing keeps every earlier output";
        QTest::newRow("skip-existing with update")
            << with_required({ "--skip-existing", "-u" }) << "--skip-existing keeps every earlier output";
        QTest::newRow("update with overwrite")
            << with_required({ "--update", "--overwrite" }) << "--update replaces only stale outputs";
        QTest::newRow("quiet and verbose") << with_required({ "-q", "-v" }) << "--quiet and --verbose";
        // with_required adds "in.jpg", so standard input is one of two inputs here.
        QTest::newRow("standard input among other inputs")
            << with_required({ "-" }) << "- (the picture on standard input) must be the only INPUT";
        // Two pictures written one after the other to one stream could not be told apart, so "-"
        // as the output takes one input.
        QTest::newRow("standard output for two inputs") << QStringList { "--text", "A", "-o", "-", "a.jpg", "b.jpg" }
                                                        << "--output - writes one picture to standard output";
        // Each of the two is fine alone; together they would mix the report into the picture's
        // bytes.
        QTest::newRow("report and picture both on standard output")
            << QStringList { "--text", "A", "-o", "-", "--report", "-", "a.jpg" } << "--report - needs standard output";
        // The line break right after the quoted name is the point of this row: no suggestion may
        // stand between it and the closing hint.
        QTest::newRow("unknown long option, nothing close")
            << with_required({ "--zebra", "red" }) << "unknown option '--zebra'\nTry";
        QTest::newRow("unknown long option, a letter left out")
            << with_required({ "--postion", "top" }) << "unknown option '--postion'; did you mean --position?";
        // Two swapped letters still count as close enough for a suggestion.
        QTest::newRow("unknown long option, letters swapped")
            << with_required({ "--rotaiton", "30" }) << "unknown option '--rotaiton'; did you mean --rotation?";
        // The word is one letter away from the alias --colour, but the suggestion gives the main
        // name, --color.
        QTest::newRow("unknown long option, near the alias")
            << with_required({ "--colours", "red" }) << "unknown option '--colours'; did you mean --color?";
        QTest::newRow("unknown short option") << with_required({ "-x" }) << "unknown option '-x'";
        QTest::newRow("value given to a flag")
            << with_required({ "--overwrite=yes" }) << "option --overwrite takes no value";
        // --size has to be the last word, or it would take the next one as its value, so this row
        // cannot use with_required, which puts words behind the extras.
        QTest::newRow("value missing at the end")
            << QStringList { "--text", "A", "-o", "out", "in.jpg", "--size" } << "option --size needs a value";
        // A share of nothing is refused, and so is one above 100%. These rows get a message of
        // their own because the percent sign has already shown that a share was meant.
        QTest::newRow("size share of 0%") << with_required({ "--size", "0%" }) << "--size as a share must be";
        QTest::newRow("size share above 100%") << with_required({ "--size", "101%" }) << "--size as a share must be";
        QTest::newRow("size share not a number") << with_required({ "--size", "a%" }) << "--size as a share must be";
        QTest::newRow("size share negative") << with_required({ "--size", "-4%" }) << "--size as a share must be";
        const QString colour = "--color must be auto, #rgb, #rrggbb, #rrggbbaa, rgb(R G B) or a CSS colour name";
        // The hexadecimal forms have 3, 6 or 8 digits, and five fit none of them.
        QTest::newRow("colour of five digits") << with_required({ "--color", "#12345" }) << colour;
        QTest::newRow("colour unknown name") << with_required({ "--color", "blurple" }) << colour;
        QTest::newRow("colour empty") << with_required({ "--color=" }) << colour;
        // The text stops at the bracket, so the list of accepted forms behind it is not compared.
        const QString background = "--background must be an opaque colour (";
        QTest::newRow("background not a colour") << with_required({ "--background", "paper" }) << background;
        // JPEG has no alpha channel, so a see-through background could not be kept; alpha 80 is
        // refused and not silently dropped.
        QTest::newRow("background with alpha") << with_required({ "--background", "#ffffff80" }) << background;
        const QString opacity = "--opacity must be a percentage from 0% (invisible) to 100% (solid)";
        // A bare 50 might be meant on the scale of 0 to 255 that --transparency uses, so the
        // percent sign is required.
        QTest::newRow("opacity without %") << with_required({ "--opacity", "50" }) << opacity;
        QTest::newRow("opacity above 100%") << with_required({ "--opacity", "101%" }) << opacity;
        // Both options write the same field, as the accepted rows for --opacity show, so one would
        // silently undo the other.
        QTest::newRow("opacity and transparency both") << with_required({ "--opacity", "50%", "--transparency", "100" })
                                                       << "--opacity and --transparency both set the text's alpha";
        const QString outline = "--outline must be W[,COLOR]";
        // Having no outline is said by leaving the option out; a width of 0 is not another way to
        // ask for it.
        QTest::newRow("outline 0") << with_required({ "--outline", "0" }) << outline;
        QTest::newRow("outline too wide") << with_required({ "--outline", "51" }) << outline;
        QTest::newRow("outline bad colour") << with_required({ "--outline", "2,blurple" }) << outline;
        // The colour is the last part, so anything behind it is refused.
        QTest::newRow("outline three parts") << with_required({ "--outline", "2,red,3" }) << outline;
        QTest::newRow("outline 0%") << with_required({ "--outline", "0%" }) << outline;
        QTest::newRow("outline above 50%") << with_required({ "--outline", "51%" }) << outline;
        QTest::newRow("outline negative share") << with_required({ "--outline", "-4%" }) << outline;
        const QString shadow = "--shadow must be DX,DY[,BLUR[,COLOR]]";
        QTest::newRow("shadow one number") << with_required({ "--shadow", "3" }) << shadow;
        // Offsets are limited in pixels as well as in percent, where the limit is 100 either way,
        // as the rows for 101% and -101% show.
        QTest::newRow("shadow offset too far") << with_required({ "--shadow", "501,0" }) << shadow;
        // The offsets may be negative, the blur may not, whether in pixels or in percent.
        QTest::newRow("shadow negative blur") << with_required({ "--shadow", "2,2,-1" }) << shadow;
        QTest::newRow("shadow bad colour") << with_required({ "--shadow", "2,2,3,#12" }) << shadow;
        QTest::newRow("shadow five parts") << with_required({ "--shadow", "1,1,1,red,x" }) << shadow;
        QTest::newRow("shadow share past 100%") << with_required({ "--shadow", "101%,0" }) << shadow;
        QTest::newRow("shadow share past -100%") << with_required({ "--shadow", "0,-101%" }) << shadow;
        QTest::newRow("shadow negative blur share") << with_required({ "--shadow", "2,2,-1%" }) << shadow;
        // A blank between the number and its percent sign is not skipped.
        QTest::newRow("shadow share with a blank") << with_required({ "--shadow", "5 %,2" }) << shadow;
        QTest::newRow("size side without a share")
            << with_required({ "--size-of", "long" }) << "--size-of says which side a percentage --size is a share of";
        // The 4% is there when --size-of is read, but the later pixel size cancels it. What counts
        // is the size in force at the end of the command.
        QTest::newRow("size side with a pixel size given after the share")
            << with_required({ "--size", "4%", "--size-of", "long", "--size", "40" })
            << "--size-of says which side a percentage --size is a share of";
        QTest::newRow("unknown size side")
            << with_required({ "--size", "4%", "--size-of", "height" }) << "--size-of must be short, long or width";
        QTest::newRow("unknown position")
            << with_required({ "--layout", "single", "--position", "middle" }) << "--position must be top-left";
        // On its own --position implies the single layout, so the parser has to know whether tiled
        // was asked for or is just the default.
        QTest::newRow("position on the tiled layout asked for")
            << with_required({ "--layout", "tiled", "--position", "top" })
            << "--position places the single line: it cannot go with --layout tiled";
        QTest::newRow("rotation past half a turn clockwise") << with_required({ "--rotation", "-181" }) << rotation;
        // The margin is measured for a named place. "--layout single" alone leaves the default
        // place, which keeps no margin.
        QTest::newRow("margin without a named position") << with_required({ "--layout", "single", "--margin", "10" })
                                                         << "--margin and --fit need a named --position";
        QTest::newRow("fit without a named position")
            << with_required({ "--layout", "single", "--fit", "clip" }) << "--margin and --fit need a named --position";
        QTest::newRow("margin above 50%")
            << with_required({ "--layout", "single", "--position", "top", "--margin", "51%" }) << "--margin must be";
        QTest::newRow("margin negative") << with_required({ "--layout", "single", "--position", "top", "--margin",
            "-1" }) << "--margin must be";
        QTest::newRow("unknown fit") << with_required({ "--layout", "single", "--position", "top", "--fit", "scale" })
                                     << "--fit must be shrink or clip";
        // The cover changes how the tiled pattern is laid out, so there is nothing for it to act
        // on with a single line.
        QTest::newRow("cover on the single layout")
            << with_required({ "--layout", "single", "--cover" }) << "--cover makes the tiled pattern cover";
        // The number is valid, so the refusal is about the --cover it needs.
        QTest::newRow("spacing without cover") << with_required({ "--spacing", "1" }) << "--spacing sets the gaps";
        const QString spacing = "--spacing must be X[,Y]: gaps of 0 to 10 text heights";
        QTest::newRow("spacing above 10") << with_required({ "--cover", "--spacing", "11" }) << spacing;
        QTest::newRow("spacing negative") << with_required({ "--cover", "--spacing", "-1" }) << spacing;
        QTest::newRow("spacing three parts") << with_required({ "--cover", "--spacing", "1,1,1" }) << spacing;
        // A comma announces a second gap. An empty one is refused, while leaving out the comma as
        // well uses one number for both.
        QTest::newRow("spacing empty part") << with_required({ "--cover", "--spacing", "1," }) << spacing;
        const QString logo_size = "--logo-size must be the logo's height in pixels from 1 to 20000";
        // Ten pixels is within the range, so the complaint can only be about the logo.
        QTest::newRow("logo size without a logo") << with_required({ "--logo-size", "10" }) << "it needs --logo";
        QTest::newRow("logo size 0") << with_required({ "--logo", "m.png", "--logo-size", "0" }) << logo_size;
        QTest::newRow("logo size too large")
            << with_required({ "--logo", "m.png", "--logo-size", "20001" }) << logo_size;
        QTest::newRow("logo size a word") << with_required({ "--logo", "m.png", "--logo-size", "big" }) << logo_size;
        // The percent sign selects another message, which is about a percentage and not about
        // pixels.
        QTest::newRow("logo size 0%") << with_required({ "--logo", "m.png", "--logo-size", "0%" })
                                      << "--logo-size as a share must be a percentage";
        QTest::newRow("logo size over 100%") << with_required({ "--logo", "m.png", "--logo-size", "101%" })
                                             << "--logo-size as a share must be a percentage";
        QTest::newRow("logo naming nothing") << with_required({ "--logo", "" }) << "--logo must name a";
        // From here on a required part is left out, so with_required, which would supply it,
        // cannot be used.
        QTest::newRow("missing --text") << QStringList { "-o", "out", "in.jpg" } << "--text is required";
        QTest::newRow("empty --text") << QStringList { "--text", "", "-o", "out", "in.jpg" }
                                      << "--text must not be empty";
        QTest::newRow("missing --output") << QStringList { "--text", "A", "in.jpg" } << "--output is required";
        QTest::newRow("no input") << QStringList { "--text", "A", "-o", "out" } << "no INPUT given";
        // Two rules are broken here: --null has no list and there is no input. The expected
        // message is about the input, so the order of the checks in the parser matters to this
        // row.
        QTest::newRow("a list instead of inputs is fine, its absence is not")
            << QStringList { "--text", "A", "-o", "out", "--null" } << "no INPUT given";
    }
    void refused_with_a_message_naming_the_option()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const ParsedCommand command = parse(arguments);
        QCOMPARE(command.action, CommandAction::Error);
        // Status 2 marks a wrong command line; the accepted commands, --help and --version give 0.
        QCOMPARE(command.exit_status, 2);
        const QString text = QString::fromStdString(command.message);
        // The message is checked in three places: the program's name in front, the expected part
        // anywhere in it, and the pointer to --help at the end. Nothing may follow that last
        // sentence, not even a line break.
        QVERIFY2(text.startsWith(u"quillora-batch: "), qPrintable(text));
        QVERIFY2(text.contains(message), qPrintable(text));
        QVERIFY2(text.endsWith(u"Try 'quillora-batch --help' for more information."), qPrintable(text));
    }

    // A logo stands in for the text: without --text, or with an empty one.
    void logo_stands_alone_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Both rows write out the whole command, because with_required would add a text of its own
        // and the logo would no longer stand alone.
        QTest::newRow("no --text") << QStringList { "--logo", "m.svg", "-o", "out", "in.jpg" };
        QTest::newRow("empty --text") << QStringList { "--text", "", "--logo", "m.svg", "-o", "out", "in.jpg" };
    }
    void logo_stands_alone()
    {
        QFETCH(QStringList, arguments);
        const ParsedCommand command = parse(arguments);
        QVERIFY2(command.action == CommandAction::Run, command.message.c_str());
        // The logo takes the place of the text without filling it in. Leaving --text out and
        // giving it empty must lead to the same result.
        QCOMPARE(command.options.mark.text, std::string());
        QCOMPARE(command.options.mark.logo, std::string("m.svg"));
    }

    void help_and_version_end_parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The action is stored as an int, and the test casts the parsed one in the same way before
        // comparing.
        QTest::addColumn<int>("action");
        QTest::newRow("--help alone") << QStringList { "--help" } << int(CommandAction::Help);
        // There is no text, output or input, and still no error: a request for help ends parsing
        // before the required options are checked.
        QTest::newRow("-h without the required options") << QStringList { "-h" } << int(CommandAction::Help);
        QTest::newRow("--help after a valid option")
            << QStringList { "--size", "30", "--help" } << int(CommandAction::Help);
        QTest::newRow("--version") << QStringList { "--version" } << int(CommandAction::Version);
        // Words are handled from left to right, so the size of 5, below the lowest 20, is refused
        // before --help is reached.
        QTest::newRow("an error before --help wins")
            << QStringList { "--size", "5", "--help" } << int(CommandAction::Error);
    }
    void help_and_version_end_parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        const ParsedCommand command = parse(arguments);
        QCOMPARE(int(command.action), action);
        QCOMPARE(command.exit_status, action == int(CommandAction::Error) ? 2 : 0);
    }

    // Takes the help as a reader would: usage line first, then the headings, options and ranges.
    // The wording is spelt out here, so a change to a default or a range has to be made in this
    // test too.
    void help_reads_like_a_unix_tool()
    {
        const QString help = QString::fromStdString(batch_help_text());
        // The line break belongs to the comparison, so nothing may be added at the end of the
        // usage line.
        QVERIFY(help.startsWith(u"Usage: quillora-batch [OPTIONS] INPUT... --output DIR\n"));
        for (const char* part : { "Watermark:", "Output:", "Processing:", "Examples:", "Exit status:" })
            QVERIFY2(help.contains(QLatin1String(part)), part);
        // Every option appears, and every default and range is spelt out.
        for (const char* option : { "--text", "--font", "--size", "--rotation", "--transparency", "--layout",
                 "--assets", "--output", "--format", "--quality", "--metadata", "--overwrite", "--recursive", "--jobs",
                 "--help", "--version", "--color", "--opacity", "--outline", "--shadow", "--position", "--margin",
                 "--fit", "--cover", "--spacing", "--verbose", "--logo", "--logo-size" })
            QVERIFY2(help.contains(QLatin1String(option)), option);
        // simplified() turns each run of blanks and line breaks into one blank, so a range that is
        // wrapped over two lines of the help is still found.
        for (const char* range : { "20 to 200 (default: 40)", "-180 to 180; negative turns clockwise (default: 45)",
                 "(default: 128)", "1 to 100 (default: 75)", "(default: tiled)", "(default: jpg)", "(default: safe)" })
            QVERIFY2(help.simplified().contains(QLatin1String(range)), range);
        // Split at the line breaks, so the limit of 80 counts the characters a terminal has to
        // show. The failing line is printed.
        for (const QString& line : help.split(u'\n'))
            QVERIFY2(line.size() <= 80, qPrintable(line));
        // The version is joined to the literal while compiling, so QUILLORA_VERSION has to be a
        // string literal itself. Whatever follows the version in the text is left open.
        QVERIFY(QString::fromStdString(batch_version_text()).startsWith(u"quillora-batch " QUILLORA_VERSION));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestOptions)
#include "test_options.moc"
