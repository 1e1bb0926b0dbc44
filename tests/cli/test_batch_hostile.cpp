// The batch tool against hostile inputs: streams without end, reports that cannot be written,
// sizes past the limits, logos that reach out of their file.

#include "support/batch_run.h"
#include "cli/input_list.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <memory>
#include <string>

using namespace quillora;
using namespace quillora::testing;

namespace {

// Passed with --assets in the runs below, since the tool starts in a temporary folder.
// QUILLORA_ASSETS has to expand to a string literal, because QStringLiteral accepts nothing else.
const QString kAssets = QStringLiteral(QUILLORA_ASSETS);

// Makes the parent folder first, since QImage::save does not create it. A failed check returns
// from this helper only, and the calling test carries on.
void save_picture(const QString& path, int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(picture.save(path, "PNG"));
}

// The tool started by a shell, so a command can close or redirect its streams as users do:
// "$@" holds the tool's arguments.
BatchRun run_in_shell(const QString& command, const QStringList& arguments, const QString& working_dir)
{
    QProcess process;
    // Relative names in the rows, such as out, in and the pipe p, resolve against this folder.
    process.setWorkingDirectory(working_dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables the tool sees no display and no forced Qt platform, whatever session
    // the tests are started from.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QLatin1String(name));
    // The shell commands in the rows expand $TOOL, so the program's path needs no quoting inside
    // the command text.
    environment.insert("TOOL", kBatchTool);
    process.setProcessEnvironment(environment);
    // After -c and the command, sh takes the next word as $0. The extra "sh" fills that place;
    // without it the tool's first argument would be missing from "$@".
    process.start("/bin/sh", QStringList { "-c", command, "sh" } + arguments);
    // Standard input ends at once, so a command that reads it without a pipe of its own gets end
    // of file and does not wait.
    process.closeWriteChannel();
    // A run still going after 120 seconds ends the whole test program, since there is no result to
    // compare.
    if (!process.waitForFinished(120'000))
        qFatal("the shell running quillora-batch did not finish");
    BatchRun run;
    // An exit status means nothing after a crash, so -1 stands for it. No row expects -1, so a
    // crash seen here cannot pass as a refusal.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

// Most tests start the real tool as a process and judge it by its exit status, its messages and
// the files it leaves; list_limits calls the list reader directly. The rows expect status 2 when
// the run is refused as a whole and 1 when a picture or the report fails after the run has begun.
// Each run of a test has its own temporary folder.
class TestBatchHostile : public QObject {
    Q_OBJECT

private slots:
    // Reads without end (devices, pipes fed forever, files under /proc) stop at a limit fit for
    // what is read, with words, long before memory runs out.
    void reads_without_end_are_refused_in_words_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // exec puts the tool in the shell's place, so its exit status reaches the test directly.
        // The quotes around $@ keep each argument whole.
        const QString tool = "exec \"$TOOL\" \"$@\"";
        // The device never yields a line end, so the first entry keeps growing until the length
        // limit stops it.
        QTest::newRow("list from /dev/zero") << tool << QStringList { "--files-from", "/dev/zero", "-o", "out" } << 2
                                             << "cannot read --files-from /dev/zero: entry 1 is longer than 4096 bytes";
        // yes prints short lines for ever. No entry comes near the length limit, so here it is the
        // number of entries that has to end the reading.
        QTest::newRow("list from yes") << "yes | " + tool << QStringList { "--files-from", "-", "-o", "out" } << 2
                                       << "cannot read --files-from -: the list names more than 4000000 files";
        QTest::newRow("preset from /dev/zero") << tool << QStringList { "--preset", "/dev/zero", "-o", "out", "in" }
                                               << 2 << "--preset /dev/zero: it is too large to be a preset";
        // Opening a named pipe for writing waits for a reader, so yes runs in the background. The
        // braces keep the & to that part alone, and the tool starts right after it.
        QTest::newRow("preset from a pipe fed forever")
            << "mkfifo p && { yes > p & } && " + tool << QStringList { "--preset", "p", "-o", "out", "in" } << 2
            << "--preset p: it is too large to be a preset";
        QTest::newRow("picture from standard input, zeros without end")
            << "cat /dev/zero | " + tool << QStringList { "-", "-o", "out" } << 1
            << "-: cannot read the picture: it is not a picture format we know";
        // With "-o -" the picture would go to standard output, so there is no output folder in
        // play and the stream is sent to /dev/null.
        QTest::newRow("picture under /proc without end, to standard output")
            << tool + " >/dev/null" << QStringList { "/proc/self/pagemap", "-o", "-" } << 1
            << "/proc/self/pagemap: cannot read the picture: it is not a picture format we know";
    }
    void reads_without_end_are_refused_in_words()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const BatchRun run
            = run_in_shell(command, QStringList { "--text", "A", "--assets", kAssets } + arguments, dir.path());
        QCOMPARE(run.status, status);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        // The output folder may or may not have been made by the time of the refusal, but it must
        // hold nothing.
        QVERIFY(!QFileInfo::exists(dir.filePath("out")) || QDir(dir.filePath("out")).isEmpty());
    }

    // The list's limits hold exactly at their edges, for both separators.
    void list_limits_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("null_separated");
        QTest::addColumn<int>("entries"); // -1: refused
        // Exactly as long as an entry may be; the rows add a separator, which does not count, or
        // one more byte, which does.
        const QByteArray longest(kMaxListLine, 'a');
        QTest::newRow("longest entry") << longest + "\n" << false << 1;
        // Text after the last separator is an entry too: "b" and the longest entry make two.
        QTest::newRow("longest entry, no last line end") << "b\n" + longest << false << 2;
        // One entry over the limit refuses the whole list, although the "b" after it would be
        // fine.
        QTest::newRow("one byte longer") << longest + "a\nb\n" << false << -1;
        // The leading NUL makes an empty entry, which is skipped, so the refusal is due to the
        // long one. QByteArray(1, '\0') is needed because a "\0" literal would be read as an empty
        // string.
        QTest::newRow("one byte longer, NUL-separated") << QByteArray(1, '\0') + longest + "a" << true << -1;
        QTest::newRow("empty entries are not counted") << QByteArray("\n\n\na\n\n") << false << 1;
        QByteArray most;
        // Each round adds one two-byte line, so the list holds exactly as many entries as are
        // allowed.
        for (std::size_t i = 0; i < kMaxListEntries; ++i)
            most += "a\n";
        QTest::newRow("most entries") << most << false << int(kMaxListEntries);
        // A single "b" without a line end is enough to go over the limit, so the unfinished last
        // entry is counted as well.
        QTest::newRow("one entry more") << most + "b" << false << -1;
    }
    void list_limits()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, null_separated);
        QFETCH(int, entries);
        // The stream reads straight from the memory of list, which is declared earlier and so
        // outlives it. The unique_ptr closes the stream on every way out, including the early
        // return of a failed check.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(
            fmemopen(list.data(), std::size_t(list.size()), "rb"), std::fclose);
        QVERIFY(stream);
        const auto paths = read_input_list(stream.get(), null_separated);
        if (entries < 0) {
            QVERIFY(!paths);
        } else {
            // error() is asked for only when there is no list, since the message may be evaluated
            // even when the check passes.
            QVERIFY2(paths, paths ? "" : paths.error().c_str());
            QCOMPARE(int(paths->size()), entries);
        }
    }

    // An SVG logo the tool cannot draw safely is refused when it is read, before any picture,
    // by a dry run too; nothing aborts, nothing is written.
    void hostile_svg_logos_stop_the_run_data()
    {
        // Each drawing appears with and without --dry-run, and both must give the same refusal.
        QTest::addColumn<QByteArray>("drawing");
        QTest::addColumn<bool>("dry_run");
        QTest::addColumn<QString>("reason");
        const QByteArray head = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                                "viewBox='0 0 40 20'>";
        const QByteArray text = head + "<text x='0' y='15'>Ana Lima</text></svg>";
        // The reference is an absolute path, so it points outside both the drawing and the test's
        // folder.
        const QByteArray image = head + "<image width='40' height='20' xlink:href='/etc/hostname'/></svg>";
        const QString no_text = "it holds text (a <text> element), which a logo does not draw";
        QTest::newRow("text") << text << false << no_text;
        QTest::newRow("text, dry run") << text << true << no_text;
        QTest::newRow("image of another file") << image << false << "it refers to another file (\"/etc/hostname\")";
        QTest::newRow("image of another file, dry run") << image << true << "it refers to another file";
    }
    void hostile_svg_logos_stop_the_run()
    {
        QFETCH(QByteArray, drawing);
        QFETCH(bool, dry_run);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        save_picture(dir.filePath("in/a.png"), 64, 48);
        QFile logo(dir.filePath("mark.svg"));
        QVERIFY(logo.open(QIODevice::WriteOnly));
        logo.write(drawing);
        // Closed before the tool starts, so the bytes are out of QFile's buffer and the other
        // process can read them.
        logo.close();
        QStringList arguments { "--text", "A", "--assets", kAssets, "--logo", "mark.svg", "in", "-o", "out" };
        if (dry_run)
            arguments << "--dry-run";
        const BatchRun run = run_batch_tool(arguments, {}, dir.path());
        QCOMPARE(run.status, 2);
        // startsWith, not contains: no other message may come before the refusal.
        QVERIFY2(run.err.startsWith("quillora-batch: cannot use the logo mark.svg: " + reason.toUtf8()),
            run.err.constData());
        // The folder itself must be missing, not merely empty, so the logo has to be refused
        // before the output folder is made.
        QVERIFY(!QFileInfo::exists(dir.filePath("out")));
        QCOMPARE(run.out, QByteArray()); // a dry run lists nothing it would not do
    }

    // Every picture is written, but the report is lost: the run has failed, and says why.
    void a_lost_report_fails_the_run_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("report");
        QTest::addColumn<QString>("reason");
        // On Linux /dev/full opens normally and then fails each write for lack of space, so the
        // loss shows up only while writing, not on opening.
        QTest::newRow("onto a full device") << "exec \"$TOOL\" \"$@\"" << QStringList { "--report", "/dev/full" }
                                            << "cannot write the report: No space left on device";
        // ">&-" closes standard output before the tool starts, so the report has no open
        // descriptor to go to.
        QTest::newRow("to standard output, closed") << "exec \"$TOOL\" \"$@\" >&-" << QStringList { "--report", "-" }
                                                    << "cannot write the report: Bad file descriptor";
        QTest::newRow("to standard output, a full device")
            << "exec \"$TOOL\" \"$@\" >/dev/full" << QStringList { "--report", "-" }
            << "cannot write the report: No space left on device";
    }
    void a_lost_report_fails_the_run()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, report);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        save_picture(dir.filePath("in/a.png"), 64, 48);
        const BatchRun run = run_in_shell(
            command, QStringList { "--text", "A", "--assets", kAssets, "in", "-o", "out" } + report, dir.path());
        // The picture alone would have earned status 0; the lost report turns it into 1.
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(reason.toUtf8()), run.err.constData());
        QVERIFY(QFileInfo::exists(dir.filePath("out/a.jpg"))); // the picture itself was written
    }

    // A mark that puts no pixel on a picture is no mark: that picture fails, with why, and
    // nothing is written for it; --cover, where it would draw the text, draws it.
    void a_mark_that_draws_nothing_fails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("reason");
        // All three rows end in the same reason, however the text came to be too long.
        const QString row = "the text is too long for one copy of it to fit across the picture in the tiled layout";
        QTest::newRow("95 letters, tiled, on 1600 x 1200") << QString(95, u'W') << QStringList {} << row;
        // The text is just one short field. The picture saved here names no artist, so the length
        // comes from the --missing value put in its place.
        QTest::newRow("a field 60 KB long") << "{artist}" << QStringList { "--missing", QString(60'000, u'x') } << row;
        // "{stem}" is 6 characters, so the unexpanded text is 600,000 characters long.
        QTest::newRow("100,000 fields") << QString("{stem}").repeated(100'000) << QStringList {} << row;
    }
    void a_mark_that_draws_nothing_fails()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, options);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        save_picture(dir.filePath("in/a.png"), 1600, 1200);
        // Through a preset: 100,000 fields are longer than one argument may be.
        QFile preset(dir.filePath("mark.preset"));
        QVERIFY(preset.open(QIODevice::WriteOnly));
        // The text goes between quotes as it is. That works because no row's text holds a quote or
        // a backslash.
        preset.write("text = \"" + text.toUtf8() + "\"\n");
        preset.close();
        const QStringList common { "--preset", dir.filePath("mark.preset"), "--assets", kAssets, "-o", "out", "in" };
        const BatchRun run = run_batch_tool(common + options, {}, dir.path());
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("in/a.png: the mark draws nothing on this picture: " + reason.toUtf8()),
            run.err.constData());
        // The closing count must agree with the failure: the one picture is failed, and not also
        // counted as written.
        QVERIFY2(run.err.endsWith("0 written, 1 failed\n"), run.err.constData());
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList());
        // The row with options of its own ends here; the --cover part is for rows whose length
        // lies in the text itself.
        if (!options.isEmpty())
            return;
        QVERIFY2(run.err.contains("(--cover draws it over the whole picture"), run.err.constData());
        // Runs into the same output folder without --overwrite, which works because the first run
        // left no a.jpg there.
        const BatchRun covered = run_batch_tool(common + QStringList { "--cover" }, {}, dir.path());
        QCOMPARE(covered.status, 0);
        QVERIFY(QFileInfo(dir.filePath("out/a.jpg")).isFile());
    }

    // The run's own files (its report, a preset it saves) never take a picture's place, in or out,
    // nor that of what is not a regular file: refused before anything is written.
    void own_files_never_replace_the_users_data()
    {
        // "target" is the path whose file type and inode must be unchanged afterwards; when it is
        // empty the test watches in/a.png instead.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        const QStringList folder { "in", "-o", "out" };
        // The picture is not named on the command line. It becomes an input only by listing the
        // folder, so the check has to come after that listing.
        QTest::newRow("preset onto a picture found in the INPUT folder")
            << QStringList { "--save-preset", "in/a.png" } + folder << "in/a.png"
            << "cannot write --save-preset in/a.png: it is an input of this run";
        // The two spellings differ, "./in/a.png" and "in/a.png", so comparing the arguments as
        // text would miss that they are one file.
        QTest::newRow("report onto an INPUT named")
            << QStringList { "--report", "./in/a.png", "in/a.png", "-o", "out" } << "in/a.png"
            << "cannot write --report ./in/a.png: it is an INPUT of this run";
        // --overwrite lets pictures replace old outputs, but it does not let the report share a
        // path with one. Nothing exists at out/a.jpg yet, so the clash has to be found from the
        // plan.
        QTest::newRow("report onto a picture's own output, overwriting")
            << QStringList { "--overwrite", "--report", "out/a.jpg" } + folder << ""
            << "cannot write --report out/a.jpg: it is where this run writes a picture";
        // No INPUT is given, so saving the preset is all this command does, and the refusal must
        // hold there too.
        QTest::newRow("preset onto a pipe") << QStringList { "--save-preset", "pipe" } << "pipe"
                                            << "cannot write the preset pipe: it is not a regular file";
        // The link leads to in/a.png. Writing through it would destroy the picture, and replacing
        // it would lose the link.
        QTest::newRow("preset onto a link, even to a file") << QStringList { "--save-preset", "link" } << "link"
                                                            << "cannot write the preset link: it is a symbolic link";
        QTest::newRow("preset onto a device, with a run")
            << QStringList { "--save-preset", "device" } + folder << "device"
            << "cannot write the preset device: it is not a regular file";
    }
    void own_files_never_replace_the_users()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        save_picture(dir.filePath("in/a.png"), 64, 48);
        QVERIFY(QDir().mkpath(dir.filePath("out"))); // so that an output there could be lost
        // The rows name pipe, link and device, but all three are made for every row, so the set-up
        // does not depend on the row.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
        QVERIFY(QFile::link(dir.filePath("in/a.png"), dir.filePath("link")));
        // A device node of our own where we may make one (root); else a pipe stands in for it.
        const QByteArray device = QFile::encodeName(dir.filePath("device"));
        // mknod fails without the needed rights. The pipe made instead is not a regular file
        // either, so the expected message stays the same.
        if (::mknod(device.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QCOMPARE(::mkfifo(device.constData(), 0600), 0);
        struct stat before { };
        // lstat looks at the link itself. stat would follow it and report the picture behind it.
        QCOMPARE(
            ::lstat(QFile::encodeName(dir.filePath(target.isEmpty() ? "in/a.png" : target)).constData(), &before), 0);
        QFile original(dir.filePath("in/a.png"));
        QVERIFY(original.open(QIODevice::ReadOnly));
        // Kept for every row, since the picture must come through whole whichever file the run was
        // told to write.
        const QByteArray bytes = original.readAll();

        const BatchRun run
            = run_batch_tool(QStringList { "--text", "A", "--assets", kAssets } + arguments, {}, dir.path());
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(reason.toUtf8()), run.err.constData());
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QFile after(dir.filePath("in/a.png"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        struct stat now { };
        QCOMPARE(::lstat(QFile::encodeName(dir.filePath(target.isEmpty() ? "in/a.png" : target)).constData(), &now), 0);
        // The type bits alone are compared: a pipe must still be a pipe and a link still a link.
        QCOMPARE(now.st_mode & S_IFMT, before.st_mode & S_IFMT);
        // A file swapped for a new one of the same type and content would pass the checks above; a
        // changed inode number gives it away.
        QCOMPARE(now.st_ino, before.st_ino);
    }
};

// A QCoreApplication is enough for QProcess and QImage here, so the tests run without a display.
QTEST_GUILESS_MAIN(TestBatchHostile)
#include "test_batch_hostile.moc"
