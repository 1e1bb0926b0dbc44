#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>

namespace quillora {

// A black drawing area showing one image item, placed by its centre or its top-left corner.
// Reports every change of its geometry (size or position).
class PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PreviewCanvas(QWidget* parent = nullptr);

    // Shows the image with its centre at (x, y). A top-left corner that falls on a half pixel
    // moves to the next whole pixel right or down, so a picture as wide as the canvas always
    // starts at 0 whether the centre is W / 2 exactly or truncated.
    void show_centred(QImage image, double x, double y);
    void show_at_origin(QImage image);

    // The one handler of geometry changes, called from the event queue; attaching another
    // replaces it.
    void set_geometry_handler(std::function<void(int width, int height)> handler);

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
    QMetaObject::Connection handler_;
};

// A plain black area, as the placeholder and the canvas look before anything is drawn.
void make_black(QWidget& widget);

} // namespace quillora
