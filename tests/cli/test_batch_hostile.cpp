// The batch tool against hostile inputs: streams without end, reports that cannot be written,
// sizes past the limits, logos that reach out of their file.

#include "support/batch_run.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace quillora::testing;

namespace {

const QString kAssets = QStringLiteral(QUILLORA_ASSETS);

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
    process.setWorkingDirectory(working_dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QLatin1String(name));
    environment.insert("TOOL", kBatchTool);
    process.setProcessEnvironment(environment);
    process.start("/bin/sh", QStringList { "-c", command, "sh" } + arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(120'000))
        qFatal("the shell running quillora-batch did not finish");
    BatchRun run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TestBatchHostile : public QObject {
    Q_OBJECT

private slots:
    // Every picture is written, but the report is lost: the run has failed, and says why.
    void a_lost_report_fails_the_run_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("report");
        QTest::addColumn<QString>("reason");
        QTest::newRow("onto a full device") << "exec \"$TOOL\" \"$@\"" << QStringList { "--report", "/dev/full" }
                                            << "cannot write the report: No space left on device";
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
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(reason.toUtf8()), run.err.constData());
        QVERIFY(QFileInfo::exists(dir.filePath("out/a.jpg"))); // the picture itself was written
    }
};

QTEST_GUILESS_MAIN(TestBatchHostile)
#include "test_batch_hostile.moc"
