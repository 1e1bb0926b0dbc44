#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

namespace quillora {

// Paints one picture at its own pixels, centred; a click reports where it fell on the picture,
// as fractions of its width and height.
class PreviewCanvas : public QWidget {
public:
    explicit PreviewCanvas(QWidget* parent = nullptr);

    void set_image(QImage image);
    [[nodiscard]] const QImage& image() const { return image_; }
    std::function<void(QPointF fraction)> on_click;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] QRect image_rect() const;
    QImage image_;
};

} // namespace quillora
