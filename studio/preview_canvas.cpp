/*
 * Draws the picture centred in the widget and turns a click on it into fractions of its size,
 * using the same rectangle for both so that they agree.
 */
#include "studio/preview_canvas.h"

#include <QMouseEvent>
#include <QPainter>

namespace quillora {

PreviewCanvas::PreviewCanvas(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(160, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

void PreviewCanvas::set_image(QImage image)
{
    image_ = std::move(image);
    update();
}

QRect PreviewCanvas::image_rect() const
{
    // In widget units: 800 × 600 pixels at a ratio of 2 cover 400 × 300.
    const QSize size = image_.size() / image_.devicePixelRatio();
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void PreviewCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!image_.isNull())
        painter.drawImage(image_rect(), image_);
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event)
{
    const QRect area = image_rect();
    if (!on_click || image_.isNull() || !area.contains(event->position().toPoint()))
        return;
    // In a picture 400 wide, a click 100 from its left edge gives 0.25.
    const QPointF at = event->position() - area.topLeft();
    on_click({ at.x() / area.width(), at.y() / area.height() });
}

} // namespace quillora
