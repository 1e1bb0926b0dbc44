#pragma once

// Runs a program as a child and reports its exit, its standard error and its peak resident
// memory (which QProcess cannot tell), through peak_memory_runner.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace quillora::testing {

struct ToolRun {
    int status = -1; // exit status; -1 if it did not exit normally (a crash)
    QString err; // standard error
    long peak_kb = 0; // peak resident memory
};

// Runs program with arguments, without a display in reach; waits for it to end.
inline ToolRun run_program(const QString& program, const QStringList& arguments)
{
    ToolRun run;
    QTemporaryFile err_file;
    QTemporaryFile out_file;
    if (!err_file.open() || !out_file.open())
        return run;
    std::vector<std::string> args { QUILLORA_PEAK_RUNNER, QFile::encodeName(program).toStdString() };
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0
            && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            envp.push_back(*e);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_file.handle(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_file.handle(), 2);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return run;
    run.status = WEXITSTATUS(status) < 125 ? WEXITSTATUS(status) : -1; // 128 + signal: it crashed
    QFile peak(out_file.fileName());
    if (peak.open(QIODevice::ReadOnly))
        run.peak_kb = peak.readAll().trimmed().toLong();
    QFile reader(err_file.fileName());
    if (reader.open(QIODevice::ReadOnly))
        run.err = QString::fromUtf8(reader.readAll());
    return run;
}

} // namespace quillora::testing
