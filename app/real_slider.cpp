/*
 * Gives QSlider, which holds whole numbers, positions in hundredths by scaling its values by 100.
 * Keys, track clicks, drags and move_to all end in a change of the slider's value; valueChanged is
 * then divided back and passed on as position_changed. Setting the value it already has therefore
 * reports nothing.
 */
#include "app/real_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>

namespace quillora {

namespace {
    constexpr int kScale = 100; // slider units per whole position
}

RealSlider::RealSlider(int low, int high, double start, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(low * kScale, high * kScale);
    setSingleStep(kScale);
    setPageStep(10 * kScale);
    setValue(static_cast<int>(std::lround(start * kScale)));
    setFocusPolicy(Qt::StrongFocus);
    // Connected after the start value is set, so creation reports nothing.
    connect(this, &QSlider::valueChanged, this, [this](int value) { emit position_changed(double(value) / kScale); });
}

double RealSlider::position() const { return double(value()) / kScale; }

// Rounded, not truncated: 0.29 * 100 falls just below 29 in doubles and would be cut to 28.
void RealSlider::move_to(double position) { setValue(static_cast<int>(std::lround(position * kScale))); }

// Rounds against the direction of travel before stepping, so a fraction lands on the next whole
// value: 12.4 goes up to 13 and down to 12, while 12 goes to 13 or 11.
void RealSlider::step_whole(int steps)
{
    const double here = position();
    double target;
    if (steps > 0)
        target = std::floor(here) + steps;
    else
        target = std::ceil(here) + steps;
    move_to(std::clamp(target, double(minimum()) / kScale, double(maximum()) / kScale));
}

void RealSlider::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        step_whole(1);
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        step_whole(-1);
        break;
    case Qt::Key_PageUp:
        step_whole(10);
        break;
    case Qt::Key_PageDown:
        step_whole(-10);
        break;
    default:
        // Other keys, such as Home and End, keep QSlider's behaviour.
        QSlider::keyPressEvent(event);
        return;
    }
    event->accept();
}

int RealSlider::position_at(const QPoint& point) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre travels the groove less one handle width. With a groove of 200 from x 0
    // and a handle of 20, a click at 100 gives offset 90 of 180, the middle of the range.
    const int span = groove.width() - handle.width();
    const int offset = point.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, span, option.upsideDown);
}

// A click on the track jumps to the point clicked, then dragging goes on from there.
void RealSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        // A press on the handle leaves the value alone, so grabbing it off centre causes no jump.
        if (!handle.contains(event->position().toPoint()))
            setValue(position_at(event->position().toPoint()));
    }
    QSlider::mousePressEvent(event);
}

} // namespace quillora
