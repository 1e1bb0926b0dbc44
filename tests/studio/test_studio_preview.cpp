// The studio's preview against the batch engine's own output, and the arguments it derives.

#include "engine_render.h"
#include "studio_fixture.h"
#include "studio/preview_render.h"
#include "studio/run_arguments.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace quillora;
using namespace quillora::testing;

namespace {

// "name=value;name=value" as settings.
OptionValues settings_of(const QString& text, const QString& logo = {})
{
    // Pairs split at each ';', names at the first '=' only, so a value may hold '=' but never ';'.
    // A name given twice keeps its last value. LOGO is replaced anywhere in a value, with nothing
    // when no logo is passed.
    OptionValues values;
    for (const QString& pair : text.split(QLatin1Char(';')))
        values[pair.section(QLatin1Char('='), 0, 0).toStdString()]
            = pair.section(QLatin1Char('='), 1).replace(QStringLiteral("LOGO"), logo).toStdString();
    return values;
}

} // namespace

// Qt Test runs each private slot as a test, feeding it the rows of the slot with the same name
// plus "_data". The rows of a test share one folder and reuse its file names.
class TestStudioPreview : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests; if it fails, Qt Test runs none of them.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // The preview is the engine's output at the preview's size for the options with every
    // length scaled (the scaled arguments written out by hand here); the 100 % view is the
    // engine's full-size output where the spot stands.
    void preview_is_the_engines_render_data()
    {
        // Each row streams its values in this column order, and QFETCH finds them by these names
        // and types.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QString>("scaled"); // the engine's arguments at the preview's size, ~ a blank

        // 800x600 fits a 400x400 box as 400x300, a scale of 0.5: size 80 becomes 40, while the
        // rotation is an angle and stays 30.
        QTest::newRow("tiled, pixel size and rotation, half size")
            << "text=SAMPLE;size=80;rotation=30" << QSize(800, 600) << QSize(400, 400)
            << "--text SAMPLE --size 40 --rotation 30 --resize 400x300";
        // 10% of the shorter side, 600, is 60 pixels, halved to 30.
        QTest::newRow("single corner, size in percent, margin, outline and shadow halved")
            << "text=Ana Lima;layout=single;position=bottom-right;size=10%;margin=20;outline=4,navy;shadow=6,6,4"
            << QSize(800, 600) << QSize(400, 400)
            << "--text Ana~Lima --layout single --position bottom-right --size 30 --margin 10 --outline 2,navy "
               "--shadow 3,3,2 --resize 400x300";
        // Half of -3 is -1.5, which is expected to round away from zero to -2. The settings name
        // no margin, so the 2% written here has to equal the one the preview falls back on.
        QTest::newRow("outline and shadow in percent of the text size stay percent, the size halved")
            << "text=Ana Lima;layout=single;position=bottom-right;size=60;outline=5%,navy;shadow=10%,-3,5%"
            << QSize(800, 600) << QSize(400, 400)
            << "--text Ana~Lima --layout single --position bottom-right --size 30 --margin 2% --outline 5%,navy "
               "--shadow 10%,-2,5% --resize 400x300";
        // 10% of the long side, 800, is 80, halved to 40; measured on the short side it would come
        // to 30.
        QTest::newRow("size a share of the long side, portrait, halved")
            << "text=SAMPLE;size=10%;size-of=long" << QSize(600, 800) << QSize(300, 400)
            << "--text SAMPLE --size 40 --resize 300x400";
        // The scale is taken from the resized output, not from the picture: 1600x1200 becomes
        // 400x300, shown at 200x150, so 60 becomes 30 and not 7.5.
        QTest::newRow("resized output shown at half its size")
            << "text=SAMPLE;size=60;resize=400;layout=single;position=top;margin=5%" << QSize(1600, 1200)
            << QSize(200, 200) << "--text SAMPLE --size 30 --layout single --position top --margin 5% --resize 200x150";
        QTest::newRow("covering pattern, automatic colour, a quarter")
            << "text=SAMPLE;cover=true;spacing=1,1;color=auto;size=80;opacity=70%" << QSize(1200, 800)
            << QSize(300, 300)
            << "--text SAMPLE --cover --spacing 1,1 --color auto --size 20 --opacity 70% --resize 300x200";
        // LOGO stands in both strings because the logo's path is known only once the temporary
        // folder exists.
        QTest::newRow("logo beside the text, its size in pixels halved")
            << "text=SAMPLE;logo=LOGO;logo-size=60;layout=single;position=center;size=40" << QSize(800, 600)
            << QSize(400, 300)
            << "--text SAMPLE --logo LOGO --logo-size 30 --layout single --position center --size 20 --resize 400x300";
    }
    void preview_is_the_engines_render()
    {
        QFETCH(QString, settings);
        QFETCH(QSize, picture);
        QFETCH(QSize, box);
        QFETCH(QString, scaled);
        const QString logo = dir_.filePath(QStringLiteral("logo.png"));
        QImage mark(64, 64, QImage::Format_RGBA8888);
        mark.fill(Qt::transparent);
        // The painter is a temporary that ends with this statement, so the drawing is finished
        // before the image is saved.
        QPainter(&mark).fillRect(8, 8, 48, 48, QColor(200, 30, 30, 180));
        QVERIFY(mark.save(logo));
        const QString input = dir_.filePath(QStringLiteral("in/picture.png"));
        // QImage::save does not create missing folders.
        QDir().mkpath(QFileInfo(input).path());
        QVERIFY(landscape(picture).save(input));

        const OptionValues values = settings_of(settings, logo);
        const ParsedCommand parsed = parse_values(values);
        QVERIFY2(parsed.action == CommandAction::Run, parsed.message.c_str());
        PreviewRenderer renderer(QUILLORA_ASSETS);
        const std::filesystem::path path(QFile::encodeName(input).toStdString());
        const auto frame = renderer.render(path, parsed.options, box);
        // The condition keeps error() from being called on a frame that succeeded, as the message
        // may be evaluated even when the check passes.
        QVERIFY2(frame, frame ? "" : frame.error().c_str());

        // The engine at the preview's size.
        const QString small = dir_.filePath(QStringLiteral("small"));
        std::vector<std::string> arguments;
        // Splitting comes first and '~' turns into a blank afterwards, so "Ana~Lima" arrives as
        // the single argument "Ana Lima". The logo's path is passed on without that replacement.
        for (const QString& part : scaled.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            arguments.push_back(part == QStringLiteral("LOGO")
                    ? logo.toStdString()
                    : QString(part).replace(QLatin1Char('~'), QLatin1Char(' ')).toStdString());
        // PNG is lossless, so pixels can be compared exactly. Every row writes the same
        // picture.png, hence --overwrite.
        arguments.insert(arguments.end(),
            { "--format", "png", "--overwrite", "--output", small.toStdString(), input.toStdString() });
        std::string said;
        QVERIFY2(run_engine(arguments, &said) == 0, said.c_str());
        const QImage engine(small + QStringLiteral("/picture.png"));
        QVERIFY(!engine.isNull());
        QVERIFY2(same_pixels(frame->image, engine),
            qPrintable(QStringLiteral("%1 pixels differ").arg(differing_pixels(frame->image, engine))));

        // The 100 % view: a spot of the full-size output, as the engine writes it.
        const QString full = dir_.filePath(QStringLiteral("full"));
        std::vector<std::string> whole = run_arguments(values, full.toStdString(), std::vector { input.toStdString() });
        // Options go in front because run_arguments ends with the inputs, possibly after a "--"
        // that would stop these being read as options.
        whole.insert(whole.begin(), { "--format", "png", "--overwrite" });
        QVERIFY2(run_engine(whole, &said) == 0, said.c_str());
        const QImage written(full + QStringLiteral("/picture.png"));
        // The frame reports the full output size, not the preview's: 400x300 in the resized row,
        // although 200x150 is shown.
        QCOMPARE(frame->output, written.size());
        // The spot is in output pixels and must lie inside the picture, since QImage::copy pads
        // whatever falls outside. For 800x600 it is 150x200 at (266, 300).
        const QRect spot(written.width() / 3, written.height() / 2, 150, written.height() / 3);
        const auto close_up = renderer.render_spot(path, parsed.options, spot);
        QVERIFY2(close_up, close_up ? "" : close_up.error().c_str());
        QVERIFY2(same_pixels(*close_up, written.copy(spot)),
            qPrintable(QStringLiteral("%1 pixels differ").arg(differing_pixels(*close_up, written.copy(spot)))));
    }

    // A shell gives back every argument as it was, whatever it holds.
    void command_line_reads_back_through_a_shell()
    {
        // "\\n" is a backslash and an n, not a line break; a real line break inside an argument
        // would upset the count of lines below.
        const std::vector<std::string> arguments { "--text", "© Ana's \"photo\" $HOME `date` {date:%Y} \\n", "--name",
            "{parent}_{stem}", "--output", "out dir", "--", "-starts-with-dash.jpg", "tab\there", "semi;colon",
            "*.jpg" };
        const std::string line = command_line(arguments);
        QVERIFY(line.starts_with("quillora-batch "));
        QProcess shell;
        // The program's name stands for a function that prints each argument on a line of its own.
        shell.start(QStringLiteral("bash"),
            { QStringLiteral("-c"),
                QStringLiteral("quillora-batch() { for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }; ")
                    + QString::fromStdString(line) });
        QVERIFY(shell.waitForFinished());
        const QStringList back = QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'));
        // The newline after the last argument leaves an empty string at the end, so 11 arguments
        // give 12 parts. A wrong count returns here, before the loop indexes the list.
        QCOMPARE(back.size(), qsizetype(arguments.size() + 1));
        for (std::size_t i = 0; i < arguments.size(); ++i)
            QCOMPARE(back[qsizetype(i)].toStdString(), arguments[i]);
    }

    // The settings become the arguments the batch tool takes: flags alone, "false" left out,
    // the inputs after "--" when one looks like an option.
    void settings_become_arguments_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a value and a flag")
            << "cover=true;text=A B" << QStringList { "in" } << "--cover|--text|A B|--output|out|in";
        // Compare the row above, where cover=true gives a bare --cover without a value.
        QTest::newRow("a flag turned off is not given")
            << "cover=false;size=10%;text=x" << QStringList { "a", "b" } << "--size|10%|--text|x|--output|out|a|b";
        QTest::newRow("an input like an option")
            << "text=x" << QStringList { "-a.jpg" } << "--text|x|--output|out|--|-a.jpg";
    }
    void settings_become_arguments()
    {
        QFETCH(QString, settings);
        QFETCH(QStringList, inputs);
        QFETCH(QString, expected);
        std::vector<std::string> in;
        for (const QString& input : inputs)
            in.push_back(input.toStdString());
        const std::vector<std::string> arguments = run_arguments(settings_of(settings), "out", in);
        QStringList got;
        for (const std::string& argument : arguments)
            got.append(QString::fromStdString(argument));
        // Joining with '|' shows where each argument ends, so "A B" is seen to be one argument and
        // not two.
        QCOMPARE(got.join(QLatin1Char('|')), expected);
        // The parser must accept the list too, which matching text alone would not show.
        const ParsedCommand parsed = parse_options(arguments);
        QVERIFY2(parsed.action == CommandAction::Run, parsed.message.c_str());
    }

private:
    // Deleted with everything in it when the test object is destroyed.
    QTemporaryDir dir_;
};

// Starts a QCoreApplication, so no display is needed. Painting on a QImage works that way; widgets
// would not.
QTEST_GUILESS_MAIN(TestStudioPreview)
#include "test_studio_preview.moc"
