// The entry: creates the one Quillora, runs the event loop, ends with status 0.

#include "app/notify.h"
#include "app/quillora.h"

#include "base/picture_memory.h"
#include "base/settings.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <unistd.h>

namespace {

// While the window system is being opened, the toolkit's complaints are held back; if it
// cannot be opened, one clear line replaces them and the program ends without a core dump.
void startup_messages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg)
        return;
    const QByteArray reason = message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit();
    quillora::report_line("cannot open the window (no usable display): " + reason.toStdString());
    _exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    // The window confirms the same large picture again and again: what each round frees must
    // not stay resident in the worker threads' arenas.
    quillora::return_freed_buffers_to_system();
    const QtMessageHandler previous = qInstallMessageHandler(startup_messages);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);

    quillora::Quillora app;
    // Started from the menu the working folder is the user's (the dialogs open there), and the
    // fonts come from the installed copy.
    app.assets_dir = quillora::window_assets_dir(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quillora/assets")));
    app.window->show();
    application.exec();
    return 0;
}
