#pragma once

#include <QSlider>

namespace quillora {

// A horizontal slider whose position is a real number: dragging and clicking the track give
// fractional positions (hundredths), arrow keys move by 1 and Page Up/Down by 10, landing on
// whole values. Reports every change the user makes, never the initial one.
class RealSlider : public QSlider {
    Q_OBJECT
public:
    RealSlider(int low, int high, double start, QWidget* parent = nullptr);

    [[nodiscard]] double position() const;
    // Moves the slider as the user would, reporting the change.
    void move_to(double position);

signals:
    void position_changed(double position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void step_whole(int steps);
    int position_at(const QPoint& point) const;
};

} // namespace quillora
