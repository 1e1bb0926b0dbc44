// quillora-batch: the window's watermark on many pictures, without a window system.

#include "base/escape.h"
#include "cli/batch.h"
#include "cli/options.h"
#include "cli/preset.h"
#include "picture/library_messages.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> interrupted { false };
std::atomic<int> interrupted_by { 0 };

extern "C" void on_interrupt(int signal)
{
    interrupted_by.store(signal);
    interrupted.store(true);
}

// The first interrupt lets the running pictures finish and ends the run; a second one kills.
// A closed terminal (SIGHUP) is an interrupt too: killed outright, the run would leave its
// staging files and half the pictures.
void catch_interrupts()
{
    struct sigaction action { };
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction(signal, &action, nullptr);
}

// Every picture allocates a few buffers of tens of megabytes; in 4 KiB pages the kernel spends
// about a fifth of the run faulting them in, and parallel jobs contend for it. glibc backs its
// large blocks with huge pages only when asked at start-up through the environment, so the
// program asks once and starts itself again (loading its libraries again, about 20 ms); where
// that cannot be done it runs as it is. It
// starts the file /proc/self/exe names, not the link, so that the process keeps its name
// (the kernel names it after the file started) for pgrep, top and killall.
void prefer_huge_pages(char** argv)
{
#ifdef __GLIBC__
    constexpr std::string_view kTunable = "glibc.malloc.hugetlb";
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::string before = current ? current : "";
    if (before.find(kTunable) != std::string::npos)
        return; // chosen already, by the user or by the first start
    const std::string wanted = (before.empty() ? "" : before + ":") + std::string(kTunable) + "=1";
    if (::setenv("GLIBC_TUNABLES", wanted.c_str(), 1) != 0)
        return;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        ::execv(self.c_str(), argv);
    // Not restartable (no /proc, say): go on as started.
    if (current)
        ::setenv("GLIBC_TUNABLES", before.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

// Whether the run may be long enough for the restart to pay: one picture file is not (huge
// pages save less on one picture than the restart costs), a folder or a list may be.
bool worth_a_restart(const quillora::BatchOptions& options)
{
    if (options.read.inputs.size() != 1 || !options.read.files_from.empty())
        return true;
    struct stat info { };
    return ::stat(options.read.inputs.front().c_str(), &info) != 0 || !S_ISREG(info.st_mode);
}

// The image plug-ins' own complaints ("libpng error: ...") would break the one line per failed
// file that the run reports with the reason in words; only a fatal message gets through.
void quiet_library_messages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s: %s\n", quillora::kBatchProgram.data(), qPrintable(message));
}

// A standard stream the caller closed is held by /dev/null opened the wrong way round, so no
// file the run opens takes its number (a report or picture would go into it), and writing to
// it still fails as writing to a closed stream does.
void hold_closed_standard_streams()
{
    for (const int stream : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        if (::fcntl(stream, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
}

} // namespace

int main(int argc, char** argv)
{
    hold_closed_standard_streams();
    // Arguments are taken as bytes (UTF-8), before Qt looks at them.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const quillora::ParsedCommand command = quillora::parse_options(arguments, quillora::read_preset_file);
    switch (command.action) {
    case quillora::CommandAction::Help:
    case quillora::CommandAction::Version:
        std::fputs(command.message.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    case quillora::CommandAction::Error:
        std::fprintf(stderr, "%s\n", command.message.c_str());
        return command.exit_status;
    case quillora::CommandAction::Run:
        break;
    }
    if (worth_a_restart(command.options))
        prefer_huge_pages(argv);
    // With INPUTs the preset is written by the run, once it knows its own files.
    const std::string& preset = command.options.run.save_preset;
    if (!preset.empty() && command.options.read.inputs.empty()) {
        if (const auto saved = quillora::write_preset_file(preset, quillora::preset_text(command.given)); !saved) {
            std::fprintf(stderr, "%s: %s\n", quillora::kBatchProgram.data(), saved.error().c_str());
            return 2;
        }
        std::fprintf(stderr, "%s: %s\n", quillora::kBatchProgram.data(),
            quillora::escape_for_terminal(quillora::preset_written(preset, command.given.size())).c_str());
        return 0;
    }

    // A core application only: image plug-ins load, and no window system is needed.
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(quiet_library_messages);
    quillora::route_library_messages(); // before the first header is read for the memory budget
    catch_interrupts();

    quillora::BatchEnvironment environment;
    environment.err = stderr;
    environment.terminal = ::isatty(STDERR_FILENO) == 1;
    environment.out_terminal = ::isatty(STDOUT_FILENO) == 1;
    environment.installed_assets
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quillora/assets"))
              .toStdString();
    environment.stop = &interrupted;
    environment.stop_signal = &interrupted_by;
    if (!preset.empty()) {
        environment.preset_text = quillora::preset_text(command.given);
        environment.preset_options = command.given.size();
    }
    return quillora::run_batch(command.options, environment);
}
