#include "app/quillora.h"

#include "app/trace.h"
#include "picture/decode.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdio>

namespace quillora {

void Quillora::open_file()
{
    // Qt's own dialog, not the desktop's: it behaves the same everywhere and tests can drive it.
    QFileDialog dialog(window.get());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().constFirst();

    auto handle = std::make_unique<QFile>(chosen);
    if (!handle->open(QIODevice::ReadOnly | QIODevice::Text))
        return;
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
        const QString shown_name = QDir::toNativeSeparators(path->name);
        std::fprintf(stderr, "quillora: cannot load %s: %s\n", qPrintable(shown_name), decoded.error().c_str());
        std::fflush(stderr);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Image Error"),
            QStringLiteral("The file \u201c%1\u201d could not be read as a picture: %2.")
                .arg(shown_name, QString::fromStdString(decoded.error())),
            QMessageBox::Ok, window.get());
        box.exec();
        return;
    }
    if (!decoded->metadata_warning.empty())
        std::fprintf(stderr, "quillora: %s: %s\n", qPrintable(path->name), decoded->metadata_warning.c_str());

    image = std::move(decoded->image);
    image_metadata = std::move(decoded->metadata);

    delete canvas_temp; // only the first load finds it
    canvas_temp = nullptr;

    get_image();
}

} // namespace quillora
