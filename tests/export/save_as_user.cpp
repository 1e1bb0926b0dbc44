// Runs "Save to File" once on a small working picture, typing the path given into the save
// dialog. Prints the trace lines as the program does, the save's after a line "-- save",
// then one line per message box shown: "box", its title and its text with line breaks as
// "|", separated by tabs.
#include "app/quillora.h"
#include "base/trace.h"
#include "save_dialog.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    quillora::Quillora quillora;
    QImage picture(64, 48, QImage::Format_RGBA8888);
    picture.fill(QColor(200, 40, 90, 255));
    quillora.image = picture;

    SaveDialogUser user(QString::fromLocal8Bit(argv[1]));
    quillora::trace("-- save");
    quillora.save_to_file();
    for (const auto& box : user.error_boxes()) {
        QString text = box.text;
        text.replace(QLatin1Char('\n'), QLatin1Char('|'));
        std::printf("box\t%s\t%s\n", qPrintable(box.title), qPrintable(text));
    }
    return 0;
}
