#pragma once

#include "support/modal_closer.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <memory>

// How the save dialog looked when it opened.
struct SaveDialogSeen {
    int count = 0;
    QString title;
    QString default_suffix;
    QStringList name_filters;
    QString directory;
    QString suggested_name;
    bool saves = false;
    bool qt_widget = false;
    bool modal = false;
};

// Answers the save dialog as a user would: types `typed` into its file name box and presses
// Enter, or cancels when `typed` is null. Message boxes are recorded and closed by their first
// button, which answers the replace question with Yes.
class SaveDialogUser {
public:
    explicit SaveDialogUser(QString typed)
        : typed_(std::move(typed))
        , closer_([this](QWidget* modal) { answer(modal); })
    {
    }

    SaveDialogSeen dialog;
    [[nodiscard]] const QList<quillora::testing::BoxSeen>& boxes() const { return closer_.boxes; }

    // The boxes other than the dialog's own replace question.
    [[nodiscard]] QList<quillora::testing::BoxSeen> error_boxes() const
    {
        QList<quillora::testing::BoxSeen> out;
        for (const auto& box : closer_.boxes)
            if (box.title != QStringLiteral("Save Watermarked File"))
                out.append(box);
        return out;
    }

private:
    void answer(QWidget* modal)
    {
        auto* file_dialog = qobject_cast<QFileDialog*>(modal);
        if (file_dialog == nullptr) {
            modal->close();
            return;
        }
        auto* name_box = file_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ++dialog.count;
        dialog.title = file_dialog->windowTitle();
        dialog.default_suffix = file_dialog->defaultSuffix();
        dialog.name_filters = file_dialog->nameFilters();
        dialog.directory = file_dialog->directory().absolutePath();
        dialog.suggested_name = name_box ? name_box->text() : QStringLiteral("<no name box>");
        dialog.saves = file_dialog->acceptMode() == QFileDialog::AcceptSave;
        dialog.qt_widget = file_dialog->testOption(QFileDialog::DontUseNativeDialog);
        dialog.modal = file_dialog->isModal();
        // Acting later, outside this timer's call: the dialog may open its own question box.
        QTimer::singleShot(0, file_dialog, [file_dialog, name_box, typed = typed_] {
            if (typed.isNull() || name_box == nullptr) {
                file_dialog->reject();
                return;
            }
            name_box->setText(typed);
            QTest::keyClick(name_box, Qt::Key_Return);
        });
    }

    QString typed_;
    quillora::testing::ModalCloser closer_;
};
