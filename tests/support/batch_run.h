#pragma once

// Runs the batch tool as users do: a separate process, no window system in reach, with the
// given bytes on standard input; standard output and error come back as bytes.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quillora::testing {

inline const QString kBatchTool = QStringLiteral(QUILLORA_BINARY_DIR "/cli/quillora-batch");

struct BatchRun {
    int status = -1; // -1: it did not exit normally
    QByteArray out;
    QByteArray err;
};

inline void start_batch_tool(QProcess& process, const QStringList& arguments, const QString& working_dir = {})
{
    if (!working_dir.isEmpty())
        process.setWorkingDirectory(working_dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    process.start(kBatchTool, arguments);
}

inline BatchRun finish_batch_tool(QProcess& process)
{
    // waitForFinished says false for a process whose end the event loop has already seen.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(120'000))
        qFatal("quillora-batch did not finish");
    if (process.error() == QProcess::FailedToStart)
        qFatal("quillora-batch did not start");
    BatchRun run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline BatchRun run_batch_tool(
    const QStringList& arguments, const QByteArray& input = {}, const QString& working_dir = {})
{
    QProcess process;
    start_batch_tool(process, arguments, working_dir);
    if (!process.waitForStarted())
        qFatal("quillora-batch did not start");
    process.write(input);
    process.closeWriteChannel();
    return finish_batch_tool(process);
}

} // namespace quillora::testing
