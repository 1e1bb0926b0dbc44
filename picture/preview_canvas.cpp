#include "picture/preview_canvas.h"

#include <QPainter>
#include <QPalette>

#include <cmath>

namespace quillora {

void make_black(QWidget& widget)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
    widget.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    widget.setFocusPolicy(Qt::NoFocus);
}

PreviewCanvas::PreviewCanvas(QWidget* parent)
    : QWidget(parent)
{
    make_black(*this);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewCanvas::show_centred(QImage image, double x, double y)
{
    origin_ = QPoint(static_cast<int>(std::floor(x - image.width() / 2.0 + 0.5)),
        static_cast<int>(std::floor(y - image.height() / 2.0 + 0.5)));
    display_ = std::move(image);
    update();
}

void PreviewCanvas::show_at_origin(QImage image)
{
    origin_ = QPoint(0, 0);
    display_ = std::move(image);
    update();
}

void PreviewCanvas::set_geometry_handler(std::function<void(int width, int height)> handler)
{
    // Reports arrive through the event queue, as a window system's configure events do: the
    // layout sizes a newly shown canvas at once, but its handler runs only after the action
    // that showed it has returned.
    disconnect(handler_);
    handler_ = connect(this, &PreviewCanvas::geometry_changed, this, std::move(handler), Qt::QueuedConnection);
}

void PreviewCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!display_.isNull())
        painter.drawImage(origin_, display_);
}

void PreviewCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reported_ = size();
    emit geometry_changed(width(), height());
}

// A move with the size unchanged is a geometry change too; a move that comes with a
// resize is reported once, by the resize.
void PreviewCanvas::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (reported_.isValid() && reported_ == size())
        emit geometry_changed(width(), height());
}

} // namespace quillora
