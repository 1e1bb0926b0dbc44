// The "Save to File" handler: asking for a path and writing the working picture there.

#include "app/quillora.h"

#include "app/notify.h"
#include "base/trace.h"
#include "export/atomic_write.h"
#include "export/encode.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QWidget>

namespace quillora {

namespace {

    QString as_sentence(const std::string& reason)
    {
        QString text = QString::fromStdString(reason);
        if (!text.isEmpty() && !text.endsWith(u'.'))
            text += u'.';
        return text;
    }

    // ".jpg, .jpeg, ... or .tiff": every ending the save writes.
    QString endings_in_words()
    {
        QStringList endings = save_endings();
        const QString last = endings.takeLast();
        return endings.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
    }

    // The save dialog as the user always meets it: same folder, no suggested name.
    QString ask_for_path(QWidget* parent)
    {
        QFileDialog dialog(parent, QStringLiteral("Save Watermarked File"), QStringLiteral("."));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
        dialog.setNameFilters({ QStringLiteral("Save as .JPG (*.jpg)"), QStringLiteral("All Files (*.*)") });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

} // namespace

void Quillora::save_to_file()
{
    // Nothing to save yet: say so instead of letting the user pick a path for nothing.
    if (!image || image->isNull()) {
        show_error_box(window.get(), QStringLiteral("Image Error"), kNoPictureMessage);
        return;
    }

    const QString chosen = ask_for_path(window.get());
    trace(chosen.toStdString());
    if (chosen.isEmpty())
        return;

    const std::optional<ImageFormat> format = format_for_path(chosen);
    if (!format) {
        show_error_box(window.get(), QStringLiteral("Save Error"),
            QStringLiteral("Nothing was saved: \"%1\" does not end in a picture type Quillora can write.\n\n"
                           "Choose a name ending in %2.")
                .arg(chosen, endings_in_words()));
        return;
    }
    trace("converting image");

    EncodeOptions options;
    options.format = *format;
    options.metadata = MetadataPolicy::Safe;
    options.parallel = true;
    Warnings warnings;
    Status written = success();
    {
        // A large picture takes a moment to encode; the window cannot answer meanwhile.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        Result<Encoded> encoded = encode_picture(*image, image_metadata, options);
        if (encoded)
            warnings = std::move(encoded->warnings);
        written = encoded ? write_file_atomically(chosen, encoded->bytes) : Status { Error { encoded.error() } };
    }
    if (!warnings.empty())
        report_line(chosen.toStdString() + ": " + one_line(warnings));
    if (!written) {
        report_error(window.get(), QStringLiteral("Save Error"),
            QStringLiteral("Nothing was saved to \"%1\":\n%2\n\nAny file that was already there is unchanged.")
                .arg(chosen, as_sentence(written.error())),
            "nothing was saved to " + chosen.toStdString() + ": " + written.error());
    }
}

} // namespace quillora
