#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

namespace quillora {

// A black drawing area showing one image item, placed by its centre or its top-left corner.
// Reports every change of its geometry (size or position).
class PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PreviewCanvas(QWidget* parent = nullptr);

    // Shows the image with its centre at (x, y); a centre on a half pixel puts the
    // top-left corner on the whole pixel below it (floor), the same way every time.
    void show_centred(QImage image, double x, double y);
    void show_at_origin(QImage image);

    [[nodiscard]] const QImage& display_copy() const { return display_; }
    [[nodiscard]] QPoint image_origin() const { return origin_; }

signals:
    void geometry_changed(int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QImage display_;
    QPoint origin_;
    QSize reported_; // the size last reported
};

// A plain black area, as the placeholder and the canvas look before anything is drawn.
void make_black(QWidget& widget);

} // namespace quillora
