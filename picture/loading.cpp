// The "Get File" handlers: choosing the source file and decoding it into the working picture.

#include "app/quillora.h"

#include "app/notify.h"
#include "base/trace.h"
#include "picture/decode.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace quillora {

namespace {

    void report_load_failure(QWidget* parent, const QString& name, const std::string& reason)
    {
        const QString shown_name = QDir::toNativeSeparators(name);
        report_error(parent, QStringLiteral("Image Error"),
            QStringLiteral("The file \u201c%1\u201d could not be read as a picture: %2.")
                .arg(shown_name, QString::fromStdString(reason)),
            "cannot load " + shown_name.toStdString() + ": " + reason);
    }

    // Qt's own dialog, not the desktop's: it behaves the same everywhere and tests can drive it.
    // It is gone before the picture is read: its file model's thread, still listing the folder
    // while a large picture takes the memory, would end the program where it runs short.
    QString ask_for_picture(QWidget* parent)
    {
        QFileDialog dialog(parent);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

} // namespace

void Quillora::open_file()
{
    const QString chosen = ask_for_picture(window.get());
    if (chosen.isEmpty())
        return;

    auto handle = std::make_unique<QFile>(chosen);
    // Opening a pipe or a device would block the window; decoding refuses those in words.
    if (QFileInfo(chosen).isFile() && !handle->open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Gone since the dialog saw it, or unreadable: the choice is not taken, and the user hears why.
        report_load_failure(window.get(), chosen,
            QFileInfo::exists(chosen) ? "the file cannot be read: " + handle->errorString().toStdString()
                                      : std::string("the file does not exist"));
        return;
    }
    path = SourceFile { chosen, std::move(handle) }; // releases the previous handle
    trace("<source file name='" + chosen.toStdString() + "' mode='r' encoding='UTF-8'>");
    process_file();
}

void Quillora::process_file()
{
    if (!path)
        return;
    auto decoded = decode_picture(path->name);
    if (!decoded) {
        report_load_failure(window.get(), path->name, decoded.error());
        return;
    }
    if (!decoded->warnings.empty())
        report_line(path->name.toStdString() + ": " + one_line(decoded->warnings));

    image = std::move(decoded->image);
    image_metadata = std::move(decoded->metadata);

    delete canvas_temp; // only the first load finds it
    canvas_temp = nullptr;

    get_image();
}

} // namespace quillora
