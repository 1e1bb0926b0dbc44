// Quillora Studio: the batch tool's options over a list of pictures, with a live preview.

#include "picture/library_messages.h"
#include "studio/studio_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillora-studio"));
    QApplication::setOrganizationName(QStringLiteral("quillora"));
    QApplication::setDesktopFileName(QStringLiteral("quillora-studio"));
    quillora::route_library_messages();

    const std::string installed
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quillora/assets"))
              .toStdString();
    quillora::StudioWindow window(std::make_unique<QSettings>(), installed);
    // Files and folders named on the command line (a file manager's "Open with", %F) are added.
    QStringList paths = QApplication::arguments();
    paths.removeFirst();
    if (!paths.isEmpty())
        window.file_list()->add_paths(paths);
    window.show();
    return application.exec();
}
