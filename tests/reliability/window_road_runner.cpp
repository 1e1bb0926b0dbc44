// The window's road in a process of its own, for runs under an address-space limit: shows the
// window, loads the picture through the open dialog, confirms the watermark and saves it
// through the save dialog, on the offscreen platform. Each message box the window showed is
// printed on standard output as "title<TAB>text" on one line.
//
// window_road_runner ASSETS PICTURE OUTPUT; with OUTPUT "-", no save: the road ends at the
// confirmation, before Qt's file dialog (whose own painting, short of memory, can wait for good
// on Qt's pool).

#include "app/quillora.h"
#include "export/save_dialog.h"
#include "picture/picture_files.h"
#include "support/process_memory.h"
#include "support/shown_app.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>

#include <cstdio>

using namespace quillora;
using namespace quillora::testing;

namespace {

void print(const QList<BoxSeen>& boxes)
{
    for (const BoxSeen& box : boxes) {
        QString text = box.text;
        text.replace(u'\n', u' ');
        std::printf("box: %s\t%s\n", qPrintable(box.title), qPrintable(text));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_road_runner ASSETS PICTURE OUTPUT\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event loop: GLib's allocator ends the process when it runs short of memory.
    qputenv("QT_NO_GLIB", "1");
    QApplication application(argc, argv);
    // Qt's painting hands large fills to a pool of its own and waits for them: where a pool
    // thread cannot start under the limit, the dialogs' painting waits for good. Its threads
    // started here, while memory is there, stay for the whole road (they go after 30 s idle).
    {
        QImage warm(512, 512, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&warm);
        painter.fillRect(warm.rect(), QColor(10, 20, 30, 100));
    }
    const std::unique_ptr<Quillora> app = shown_app();
    app->assets_dir = QString::fromLocal8Bit(argv[1]);

    const QList<BoxSeen> load_boxes = get_file(*app, QString::fromLocal8Bit(argv[2]));
    print(load_boxes);
    if (!load_boxes.isEmpty())
        return 0;
    // The canvas hears its size from the event queue, as after a load in the running program.
    QCoreApplication::processEvents();
    app->w_m_entry->setText(QStringLiteral("SAMPLE"));
    {
        ModalCloser closer;
        app->check_type();
        print(closer.boxes);
        if (!closer.boxes.isEmpty())
            return 0;
    }
    QCoreApplication::processEvents();
    if (QByteArray(argv[3]) == "-") {
        std::printf("confirmed\n");
        return 0;
    }
    SaveDialogUser user(QString::fromLocal8Bit(argv[3]));
    app->save_to_file();
    print(user.error_boxes());
    // The address space the whole road took, for a limit that only the picture's pixels can pass.
    std::printf("address space: %lld\n", status_bytes("VmPeak"));
    return 0;
}
