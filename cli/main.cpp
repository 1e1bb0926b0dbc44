// quillora-batch: the window's watermark on many pictures, without a window system.

#include "cli/batch.h"
#include "cli/options.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::atomic<bool> interrupted { false };

extern "C" void on_interrupt(int) { interrupted.store(true); }

// The first interrupt lets the running pictures finish and ends the run; a second one kills.
void catch_interrupts()
{
    struct sigaction action { };
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Arguments are taken as bytes (UTF-8), before Qt looks at them.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const quillora::ParsedCommand command = quillora::parse_options(arguments);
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

    // A core application only: image plug-ins load, and no window system is needed.
    QCoreApplication application(argc, argv);
    catch_interrupts();

    quillora::BatchEnvironment environment;
    environment.err = stderr;
    environment.terminal = ::isatty(STDERR_FILENO) == 1;
    environment.installed_assets
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quillora/assets"))
              .toStdString();
    environment.stop = &interrupted;
    return quillora::run_batch(command.options, environment);
}
