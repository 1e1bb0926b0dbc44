// The menu entry as a launcher runs it: the build installed into a scratch prefix, the
// installed quillora.desktop's Exec run as its command line, from a fresh home folder that
// holds no assets/, under a real X server. xdotool then works the window from outside as a
// user would: "Get File" and a bare file name, a watermark, "Confirm Watermark", "Save to
// File" and a bare name. The trace lines on standard output say what was opened and saved.

#include "picture/decode.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

constexpr int kDeadlineMs = 15'000;
const QString kXdotool = QStringLiteral(QUILLORA_XDOTOOL);

// The value of `key` in the [Desktop Entry] group, with the string escapes (\s, \n, \t, \r,
// \\) undone as freedesktop.org's desktop entry format has them.
std::optional<QString> entry_value(const QString& entry, const QString& key)
{
    bool in_group = false;
    for (const QString& line : entry.split(u'\n')) {
        if (line.startsWith(u'['))
            in_group = line == u"[Desktop Entry]";
        if (!in_group || !line.startsWith(key + u'='))
            continue;
        const QString raw = line.mid(key.size() + 1);
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != u'\\' || i + 1 == raw.size()) {
                value += raw[i];
                continue;
            }
            const QChar next = raw[++i];
            value += next == u's' ? QChar(u' ')
                : next == u'n'    ? QChar(u'\n')
                : next == u't'    ? QChar(u'\t')
                : next == u'r'    ? QChar(u'\r')
                                  : next;
        }
        return value;
    }
    return std::nullopt;
}

// An Exec value as the argument list a launcher runs: split at spaces outside double quotes,
// `"`, `` ` ``, `$` and `\` unescaped inside them, field codes (%f, %F, %u, %U ...) dropped
// when nothing is to be opened, %% kept as %.
QStringList exec_arguments(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool quoted = false;
    bool any = false;
    bool only_codes = true;
    const auto finish = [&] {
        if (any && !(only_codes && current.isEmpty()))
            arguments << current;
        current.clear();
        any = false;
        only_codes = true;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"')
                quoted = false;
            else if (c == u'\\' && i + 1 < exec.size())
                current += exec[++i];
            else
                current += c;
            only_codes = false;
            continue;
        }
        if (c == u' ') {
            finish();
            continue;
        }
        any = true;
        if (c == u'"') {
            quoted = true;
            only_codes = false;
        } else if (c == u'%' && i + 1 < exec.size()) {
            if (exec[++i] == u'%') {
                current += u'%';
                only_codes = false;
            }
        } else {
            current += c;
            only_codes = false;
        }
    }
    finish();
    return arguments;
}

// Runs xdotool with a deadline; its standard output, or nothing when it failed.
std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(kXdotool, arguments);
    if (!process.waitForFinished(kDeadlineMs)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The first visible window whose whole title is `title`, once it is mapped.
std::optional<QString> window_titled(const QString& title)
{
    const auto found = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^" + title + "$" });
    if (!found || found->isEmpty())
        return std::nullopt;
    return found->split(u'\n').constFirst();
}

// Gives the window the keyboard and presses keys (xdotool's names) or types text there.
bool keys(const QString& window, const QStringList& names)
{
    return xdotool({ "windowfocus", "--sync", window }) && xdotool(QStringList { "key", "--clearmodifiers" } + names);
}

bool type(const QString& window, const QString& text)
{
    return xdotool({ "windowfocus", "--sync", window }) && xdotool({ "type", "--clearmodifiers", text });
}

// The program's standard output, read as it comes, line by line.
class TraceLines {
public:
    explicit TraceLines(QProcess& program)
        : program_(program)
    {
    }
    QStringList lines()
    {
        text_ += QString::fromUtf8(program_.readAllStandardOutput());
        QStringList all = text_.split(u'\n');
        all.removeLast(); // the line still being written
        return all;
    }
    bool has(const QString& line) { return lines().contains(line); }

private:
    QProcess& program_;
    QString text_;
};

} // namespace

class TestMenuEntryXvfb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs under an X server");
        // The fields of an Exec value, as freedesktop.org's own examples write them.
        QCOMPARE(
            exec_arguments(QStringLiteral("\"/opt/my apps/quillora\" %F")), QStringList { "/opt/my apps/quillora" });
        QCOMPARE(exec_arguments(QStringLiteral("quillora --x=\"a \\\"b\\\"\" 100%% %u")),
            QStringList({ "quillora", "--x=a \"b\"", "100%" }));
    }

    void dialogs_start_in_home_and_fonts_come_from_the_install()
    {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString prefix = scratch.filePath("prefix");
        QProcess install;
        install.start(
            QStringLiteral(QUILLORA_CMAKE), { "--install", QStringLiteral(QUILLORA_BINARY_DIR), "--prefix", prefix });
        QVERIFY(install.waitForFinished(60'000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

        QFile desktop(prefix + "/share/applications/quillora.desktop");
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(desktop.readAll());
        QVERIFY2(!entry_value(entry, "Path"), "the entry names no working folder");
        const auto exec = entry_value(entry, "Exec");
        QVERIFY(exec);
        const QStringList command = exec_arguments(*exec);
        QVERIFY2(!command.isEmpty() && command.first().startsWith(prefix), qPrintable(*exec));

        // A home of its own, holding one picture and no assets/; the program starts there.
        const QString home = QDir(scratch.filePath("home")).absolutePath();
        QVERIFY(QDir().mkpath(home));
        const QString picture_name = QStringLiteral("only-in-home.png");
        QVERIFY(!QFile::exists(QDir::current().filePath(picture_name)));
        QImage grey(160, 120, QImage::Format_RGB32);
        grey.fill(qRgb(60, 60, 60));
        QVERIFY(grey.save(home + "/" + picture_name));

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.remove("XDG_CONFIG_HOME"); // Qt's settings, the dialogs' last folder among them, under home
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(home);
        program.start(command.first(), command.mid(1));
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&] {
            program.terminate();
            if (!program.waitForFinished(5000))
                program.kill();
            program.waitForFinished();
        });
        TraceLines trace(program);

        // Get File: the dialog has the keyboard and opens in home, so the bare name is found there.
        const auto window = window_titled("Watermarking App");
        QVERIFY(window);
        QVERIFY(keys(*window, { "space" })); // "Get File" holds the focus first
        const auto open = window_titled("Open");
        QVERIFY(open);
        QVERIFY(type(*open, picture_name));
        QVERIFY(keys(*open, { "Return" }));
        const QString source_line = "<source file name='" + home + "/" + picture_name + "' mode='r' encoding='UTF-8'>";
        QTRY_VERIFY2_WITH_TIMEOUT(trace.has(source_line), qPrintable(trace.lines().join(u'\n')), kDeadlineMs);

        // A watermark, confirmed: the font is read from the installed assets, as home has none.
        QVERIFY(keys(*window, { "Tab" }));
        QVERIFY(type(*window, "MARK"));
        QVERIFY(keys(*window, { "shift+Tab", "shift+Tab", "shift+Tab", "space" })); // "Confirm Watermark"
        QTRY_VERIFY2_WITH_TIMEOUT(trace.has("arial.ttf"), qPrintable(trace.lines().join(u'\n')), kDeadlineMs);
        QVERIFY(trace.has("watermark: MARK"));

        // Save to File: a bare name lands in home.
        QVERIFY(keys(*window, { "Tab", "space" }));
        const auto save = window_titled("Save Watermarked File");
        QVERIFY(save);
        QVERIFY(type(*save, "marked.jpg"));
        QVERIFY(keys(*save, { "Return" }));
        const QString saved = home + "/marked.jpg";
        QTRY_VERIFY2_WITH_TIMEOUT(
            trace.has("converting image") && QFile::exists(saved), qPrintable(trace.lines().join(u'\n')), kDeadlineMs);
        const QStringList lines = trace.lines();
        QCOMPARE(lines.mid(lines.indexOf(saved)), QStringList({ saved, "converting image" }));
        QCOMPARE(program.readAllStandardError(), QByteArray()); // no font or save error

        // The file holds the grey picture with the white mark drawn over it.
        QTRY_VERIFY_WITH_TIMEOUT(bool(quillora::decode_picture(saved)), kDeadlineMs);
        const QImage marked = quillora::decode_picture(saved)->image.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(marked.size(), grey.size());
        int lighter = 0;
        for (int y = 0; y < marked.height(); ++y)
            for (int x = 0; x < marked.width(); ++x)
                lighter += qGray(marked.pixel(x, y)) > 100;
        QVERIFY2(lighter > 200, qPrintable(QString::number(lighter)));
    }
};

QTEST_GUILESS_MAIN(TestMenuEntryXvfb)
#include "test_menu_entry_xvfb.moc"
