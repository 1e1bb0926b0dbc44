/*
 * Exercises presets at three levels: the line reader and writer on their own, the option parser
 * given a preset, and two whole batch runs compared byte for byte. Strings go through read_preset
 * and preset_text directly; command lines go through parse, which hands parse_options a loader
 * that either looks names up in a map or, in the last test, reads real files. The last test
 * depends on order: parse with the options spelled out, write the preset from the resulting given
 * list, parse again from that preset, then run both option sets and compare the pictures.
 */
#include "cli/batch.h"
#include "cli/options.h"
#include "cli/preset.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace quillora;

namespace {

// The macro has to expand to a string literal at compile time, as QStringLiteral builds its data
// from a literal and takes no runtime value.
const QString kAssets = QStringLiteral(QUILLORA_ASSETS);

using Given = std::vector<std::pair<std::string, std::string>>;

// Presets held in memory by name, so the parser's reading is seen without files.
PresetLoader loader_of(std::map<std::string, std::string> files)
{
    // The map is moved into the closure, so the loader owns its texts and stays usable after the
    // argument that built it is gone.
    return [files = std::move(files)](const std::string& path) -> Result<std::string> {
        const auto it = files.find(path);
        // The wording matters: the missing file row further down expects this text after the
        // option and the preset's name.
        if (it == files.end())
            return Error { "No such file or directory" };
        return it->second;
    };
}

// Takes Qt strings because the test tables hold them, and hands on UTF-8, so a sign such as ©
// reaches the parser as its two bytes.
ParsedCommand parse(const QStringList& arguments, const PresetLoader& loader)
{
    std::vector<std::string> words;
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    return parse_options(words, loader);
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller has to
// rule out emptiness before it trusts a comparison.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row of
// that table. Renaming one of a pair without the other leaves the test without its rows.
class TestPreset : public QObject {
    Q_OBJECT

private slots:
    void lines_read_as_typed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("unquoted runs to the end of the line") << "text = © Ana Lima"
                                                              << "text"
                                                              << "© Ana Lima";
        // The carriage return at the end stands for a file with Windows line ends: once the line
        // is split at the newline it is still there, and must be dropped with the other blanks.
        QTest::newRow("blanks around are not the value") << "  size\t=   60   \r"
                                                         << "size"
                                                         << "60";
        QTest::newRow("comment after a blank") << "size = 60   # larger"
                                               << "size"
                                               << "60";
        // A hash opens a comment after a blank, as in the row above; here it follows a letter, so
        // it belongs to the value.
        QTest::newRow("hash inside a word stays") << "text = Shot#5 ok"
                                                  << "text"
                                                  << "Shot#5 ok";
        QTest::newRow("equals sign in an unquoted value") << "text = a=b"
                                                          << "text"
                                                          << "a=b";
        // Without the C++ escapes the line reads text = "© #1 = \"best\"" # comment. The hash and
        // equals sign inside the quotes are value, the one after the closing quote starts a
        // comment.
        QTest::newRow("quoted: hash, equals, quotes") << "text = \"© #1 = \\\"best\\\"\" # comment"
                                                      << "text"
                                                      << "© #1 = \"best\"";
        QTest::newRow("literal quotes keep backslashes") << "text = 'C:\\photos # 2'"
                                                         << "text"
                                                         << "C:\\photos # 2";
        // The file holds a backslash and an n, and a backslash with u00e9; double quotes turn them
        // into a line break and é, unlike the single quotes of the row above.
        QTest::newRow("quoted escapes") << "text = \"a\\nb\\u00e9\""
                                        << "text"
                                        << "a\nbé";
        QTest::newRow("quoted blanks kept") << "text = \"  x  \""
                                            << "text"
                                            << "  x  ";
        QTest::newRow("empty value") << "missing ="
                                     << "missing"
                                     << "";
        QTest::newRow("byte order mark") << "\xEF\xBB\xBFlayout = single"
                                         << "layout"
                                         << "single";
    }
    void lines_read_as_typed()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const std::string bytes = "# a preset\n\n" + text.toStdString() + "\n";
        const auto entries = read_preset(bytes);
        // The condition is asked again for the message because error() has something to give only
        // when reading failed.
        QVERIFY2(entries, entries ? "" : entries.error().c_str());
        QCOMPARE(entries->size(), std::size_t(1));
        QCOMPARE(entries->front().line, 3);
        QCOMPARE(QString::fromStdString(entries->front().key), key);
        QCOMPARE(QString::fromStdString(entries->front().value), value);
    }

    void bad_lines_named_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("no equals sign") << "size 60"
                                        << "line 2: expected 'option = value'";
        QTest::newRow("no key") << "= 60"
                                << "line 2: expected 'option = value'";
        QTest::newRow("quote not closed") << "text = \"abc"
                                          << "line 2: the quoted value is not a TOML string";
        // The check uses contains(), so the start of the message is enough here.
        QTest::newRow("text after the quotes") << "text = \"a\" b"
                                               << "line 2: the quoted value";
    }
    void bad_lines_named()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        const auto entries = read_preset("# x\n" + text.toStdString());
        QVERIFY(!entries);
        QVERIFY2(QString::fromStdString(entries.error()).contains(message), entries.error().c_str());
    }

    // Whatever a value holds, writing it and reading it back gives it unchanged.
    void written_values_read_back_data()
    {
        QTest::addColumn<QString>("value");
        // "line\nbreak" holds a real line break, while the date and camera value holds a backslash
        // followed by n. The writer has to keep the two apart, or one would come back as the
        // other.
        for (const char* value : { "© Ana Lima", "  padded ", "#first", "a # b", "\"quoted\"", "'single'",
                 "line\nbreak", "tab\there", "back\\slash", "{date:%d %B %Y}\\n{camera}", "", "=", "60" })
            QTest::newRow(value) << QString::fromUtf8(value);
    }
    void written_values_read_back()
    {
        QFETCH(QString, value);
        // The second entry guards the first: a value with a quote or line break written badly
        // could swallow the next line, and then the count of 2 or the value true would fail.
        const Given given { { "text", value.toStdString() }, { "overwrite", "true" } };
        const auto entries = read_preset(preset_text(given));
        QVERIFY2(entries, entries ? "" : entries.error().c_str());
        QCOMPARE(entries->size(), std::size_t(2));
        QCOMPARE(QString::fromStdString((*entries)[0].value), value);
        QCOMPARE((*entries)[1].value, std::string("true"));
    }

    void command_line_overrides_the_preset_wherever_it_stands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("preset first") << QStringList { "--preset", "p", "--size", "90", "-o", "out", "in.jpg" };
        // Besides the position, this row covers the joined spelling --preset=p, where the row
        // above passes the name as a separate word.
        QTest::newRow("preset last") << QStringList { "--size", "90", "-o", "out", "in.jpg", "--preset=p" };
    }
    void command_line_overrides_the_preset_wherever_it_stands()
    {
        QFETCH(QStringList, arguments);
        // The size clashes with the command line, 60 here against 90 there, and 90 must win. The
        // other keys are absent from the command line, so their values can come from the preset
        // alone.
        const auto loader = loader_of({ { "p",
            "text = © Ana\nsize = 60\nlayout = single\nrecursive = true\n"
            "overwrite = false\ncolour = navy\n" } });
        const ParsedCommand command = parse(arguments, loader);
        QVERIFY2(command.action == CommandAction::Run, command.message.c_str());
        QCOMPARE(command.options.mark.text, std::string("© Ana"));
        QCOMPARE(command.options.mark.request.font_size, 90);
        QCOMPARE(command.options.mark.request.layout, Layout::Single);
        QVERIFY(command.options.read.recursive);
        QVERIFY(!command.options.write.overwrite);
        QCOMPARE(command.options.mark.request.style.color, (Rgba { 0, 0, 128, 255 })); // the second spelling
        const auto named = [](const auto& entry) { return entry.first == "color"; }; // saved under the table's name
        QVERIFY(std::any_of(command.given.begin(), command.given.end(), named));
    }

    void preset_problems_exit_2_naming_them_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("message");
        // An empty preset column is the signal for the test body to use a loader without files and
        // the name nowhere.preset.
        QTest::newRow("missing file") << ""
                                      << "--preset nowhere.preset: No such file or directory";
        QTest::newRow("unknown key") << "text = A\nzebra = red"
                                     << "p:2: unknown key 'zebra'";
        QTest::newRow("unknown key near an option") << "text = A\ncolur = red"
                                                    << "p:2: unknown key 'colur'; did you mean color?";
        QTest::newRow("option names are without dashes") << "--size = 60"
                                                         << "p:1: unknown key '--size'";
        // 5 is a whole number, so it is refused for its magnitude; the expected text is just the
        // start of the message.
        QTest::newRow("bad value") << "size = 5"
                                   << "p:1: --size must be a whole number";
        QTest::newRow("flag neither true nor false") << "overwrite = yes"
                                                     << "p:1: overwrite must be true or false";
        QTest::newRow("a preset naming another") << "preset = q"
                                                 << "p:1: a preset cannot read another preset";
        // The command line below gives its own --text A, yet this value is still refused: a
        // preset's text is checked even where it would be overridden.
        QTest::newRow("unknown field in the text") << "text = {colour}"
                                                   << "p:1: --text: unknown field {colour}";
        QTest::newRow("bad line") << "\n\nsize"
                                  << "p: line 3: expected 'option = value'";
    }
    void preset_problems_exit_2_naming_them()
    {
        QFETCH(QString, preset);
        QFETCH(QString, message);
        const auto loader = preset.isEmpty() ? loader_of({}) : loader_of({ { "p", preset.toStdString() } });
        const QString name = preset.isEmpty() ? QStringLiteral("nowhere.preset") : QStringLiteral("p");
        // Apart from the preset this command is complete, with text, output and input, so the
        // error can be put down to the preset.
        const ParsedCommand command = parse({ "--text", "A", "--preset", name, "-o", "out", "in.jpg" }, loader);
        QCOMPARE(command.action, CommandAction::Error);
        QCOMPARE(command.exit_status, 2);
        QVERIFY2(QString::fromStdString(command.message).contains(message), command.message.c_str());
    }

    // Save the options of one run, run again from the preset alone: the same bytes.
    void saved_preset_gives_the_same_output_data()
    {
        QTest::addColumn<bool>("logo");
        QTest::newRow("text, font, size, turn") << false;
        QTest::newRow("with a logo and its size") << true;
    }
    void saved_preset_gives_the_same_output()
    {
        QFETCH(bool, logo);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString input = dir.filePath("in/photo.png");
        // QImage::save does not create folders, so the input's folder has to exist first.
        QDir().mkpath(dir.filePath("in"));
        QImage picture(320, 200, QImage::Format_RGB888);
        picture.fill(QColor(40, 120, 200));
        QVERIFY(picture.save(input));
        const QString preset = dir.filePath("mark.preset");

        // The text mixes double quotes, a hash, braces and a backslash followed by n, so it comes
        // through the saved file intact only if the writer quotes and escapes it properly.
        QStringList first { "--text", "© \"Ana\" # {stem}\\n{width}", "--font", "Times New Roman", "--size", "30",
            "--rotation", "10", "--transparency", "200", "--format", "png", "--assets", kAssets, "--save-preset",
            preset, "-o", dir.filePath("a"), input };
        if (logo) {
            // The file object lives in this block, so it is closed and its bytes flushed before
            // the options are parsed and the batch runs.
            QFile drawing(dir.filePath("mark.svg"));
            QVERIFY(drawing.open(QIODevice::WriteOnly));
            drawing.write("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 6'>"
                          "<rect width='10' height='6' rx='2' fill='#c03020' fill-opacity='0.6'/></svg>");
            first << "--logo" << drawing.fileName() << "--logo-size"
                  << "12%";
        }
        const ParsedCommand saving = parse(first, read_preset_file);
        QVERIFY2(saving.action == CommandAction::Run, saving.message.c_str());
        // The preset must be on disk before the second parse, which reads it back by name.
        QVERIFY(write_preset_file(preset.toStdString(), preset_text(saving.given)));

        // Font, size, rotation, assets and the rest are left out on purpose: whatever the preset
        // failed to keep would show up as a difference in the output.
        const ParsedCommand loading = parse({ "--preset", preset, "-o", dir.filePath("b"), input }, read_preset_file);
        QVERIFY2(loading.action == CommandAction::Run, loading.message.c_str());
        QCOMPARE(loading.options.mark.text, saving.options.mark.text);
        QCOMPARE(loading.options.mark.logo, saving.options.mark.logo);

        BatchEnvironment environment;
        environment.err = stderr;
        QCOMPARE(run_batch(saving.options, environment), 0);
        QCOMPARE(run_batch(loading.options, environment), 0);
        const QByteArray a = read_all(dir.filePath("a/photo.png"));
        // Two missing outputs would both read as empty and compare equal, so the first is checked
        // to hold bytes.
        QVERIFY(!a.isEmpty());
        QCOMPARE(read_all(dir.filePath("b/photo.png")), a);
    }
};

// Creates a QCoreApplication instead of a GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestPreset)
#include "test_preset.moc"
