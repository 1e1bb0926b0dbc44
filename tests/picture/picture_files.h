#pragma once

// Helpers of the window tests: picture files on disk, the open dialog driven as a user would
// (type the path, press Enter), and standard error read back.

#include "app/quillora.h"

#include <QAbstractButton> // modal_closer.h clicks the box's button
#include "support/modal_closer.h"

#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace quillora::testing {

// Four quadrants of distinct colours: where each lands shows fitting and centring.
inline QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool lower = y >= height / 2;
            image.setPixel(x, y,
                lower ? (right ? qRgb(255, 255, 0) : qRgb(0, 0, 255)) : (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)));
        }
    return image;
}

inline void save_png(const QImage& image, const QString& path)
{
    if (!image.save(path, "png"))
        qFatal("cannot write a picture fixture");
}

inline void save_bytes(const QByteArray& bytes, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a fixture");
}

// Types the path into an open dialog and presses Enter; an empty path cancels it.
inline void choose_in_dialog(QWidget* modal, const QString& path)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) {
        modal->close();
        return;
    }
    if (path.isEmpty()) {
        dialog->reject();
        return;
    }
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit)
        qFatal("the open dialog has no file name field");
    edit->setFocus();
    edit->setText(path);
    QTest::keyClick(edit, Qt::Key_Return);
}

// "Get File" through the dialog: the chosen path is typed in; message boxes that follow are
// recorded and closed. Returns them.
inline QList<BoxSeen> get_file(Quillora& app, const QString& path)
{
    ModalCloser closer([path](QWidget* modal) { choose_in_dialog(modal, path); });
    app.open_file();
    return closer.boxes;
}

// Collects what is written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        file_.open();
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text()
    {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace quillora::testing
