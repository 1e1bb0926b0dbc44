/*
 * Runs a helper program with ordinary file permissions in force and hands back its exit code and
 * both output streams. run_unprivileged copies the helper into a temporary directory opened by
 * make_reachable, then starts it through setpriv when the caller is root and directly otherwise.
 * The copy lives as long as that call, which waits for the child before returning.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

// Root ignores file permissions, so the permission cases run a helper as "nobody". The helper
// is copied beside the fixtures first, where that user can surely reach and run it.
struct ChildResult {
    // Stays -1 when the copy fails, the wait fails or the helper crashes; err has text of its own
    // in the first two cases.
    int exit_code = -1;
    QString out;
    QString err;
};

inline bool make_reachable(const QString& dir)
{
    // QTemporaryDir starts out open to its owner alone; others need the execute bit to reach a
    // file inside.
    return QFile::setPermissions(dir,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

inline ChildResult run_unprivileged(const QString& helper, const QString& work_dir, const QStringList& arguments)
{
    ChildResult result;
    QTemporaryDir bin;
    make_reachable(bin.path());
    const QString copy = bin.filePath(QFileInfo(helper).fileName());
    if (!QFile::copy(helper, copy)) {
        result.err = QStringLiteral("cannot copy the helper ") + helper;
        return result;
    }
    QFile::setPermissions(copy,
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    QProcess process;
    process.setWorkingDirectory(work_dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Settings go under work_dir, not the caller's home.
    environment.insert(QStringLiteral("HOME"), work_dir);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), work_dir + QStringLiteral("/.config-nobody"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(environment);
    // Changing user takes root; another caller is already bound by file permissions.
    if (geteuid() == 0)
        process.start(QStringLiteral("setpriv"),
            QStringList { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                QStringLiteral("--clear-groups"), copy }
                + arguments);
    else
        process.start(copy, arguments);
    // Also false when the program could not be started.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("the helper did not finish");
        return result;
    }
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}
