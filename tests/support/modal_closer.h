#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quillora::testing {

// What a closed message box showed.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool modal = false;
    QWidget* parent = nullptr;
};

// Watches for modal widgets while a handler runs its own event loop: each one found is handed
// to `act` (which must close it); message boxes are recorded and closed with their button.
class ModalCloser : public QObject {
public:
    explicit ModalCloser(std::function<void(QWidget*)> act = {})
        : act_(std::move(act))
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, &ModalCloser::poll);
        timer_.start();
    }

    QList<BoxSeen> boxes;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_)
            return;
        last_ = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.append({ box->windowTitle(), box->text(), box->icon(), int(box->buttons().size()), box->isModal(),
                box->parentWidget() });
            QTimer::singleShot(0, box, [box] { box->buttons().first()->click(); });
            return;
        }
        if (act_)
            act_(modal);
        else
            modal->close();
    }

    std::function<void(QWidget*)> act_;
    QTimer timer_;
    QPointer<QWidget> last_;
};

} // namespace quillora::testing
