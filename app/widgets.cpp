/*
 * Widgets that ask for their width in characters of their own font instead of pixels. Their
 * sizeHint overrides go through chars_width, and a layout that honours hints, such as StackLayout,
 * turns the result into real sizes. WrappedLabel also measures and paints its own text.
 */
#include "app/widgets.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace quillora {

int chars_width(const QWidget& widget, int chars)
{
    // With a '0' 8 pixels wide, 23 characters come to 184, whatever the text itself needs.
    return widget.fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

CharLabel::CharLabel(const QString& text, int chars, QWidget* parent)
    : QLabel(text, parent)
    , chars_(chars)
{
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QSize CharLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    if (chars_ > 0)
        hint.setWidth(chars_width(*this, chars_));
    return hint;
}

WrappedLabel::WrappedLabel(const QString& text, int chars, int wrap_length, QWidget* parent)
    : QLabel(text, parent)
    , chars_(chars)
    , wrap_length_(wrap_length)
{
}

QRect WrappedLabel::text_rect(int width) const
{
    // The narrower of the two limits counts; at least 1 keeps the rectangle from being empty when
    // the label is squeezed to nothing.
    const int wrap = std::max(1, std::min(wrap_length_, width));
    // The height of 100000 is only room to wrap in; the result is as tall as the lines need.
    return fontMetrics().boundingRect(QRect(0, 0, wrap, 100000), Qt::TextWordWrap | Qt::AlignLeft, text());
}

QSize WrappedLabel::sizeHint() const
{
    const int width = chars_width(*this, chars_);
    return { width, heightForWidth(width) };
}

int WrappedLabel::heightForWidth(int width) const { return text_rect(width).height(); }

void WrappedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Must match the wrap in text_rect, or lines would break elsewhere than measured and the last
    // could be cut off.
    const int wrap = std::max(1, std::min(wrap_length_, width()));
    painter.drawText(QRect(0, 0, wrap, height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
}

CharButton::CharButton(const QString& text, int chars, int padding, QWidget* parent)
    : QPushButton(text, parent)
    , chars_(chars)
    , padding_(padding)
{
}

// The same room whatever the text, so buttons of equal width in characters are equally wide.
QSize CharButton::sizeHint() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // 21 characters of 8 pixels with padding 5 make 168 + 10 = 178 pixels, before the style adds
    // its frame.
    const QSize content(chars_width(*this, chars_) + 2 * padding_, fontMetrics().height() + 2 * padding_);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

CharLineEdit::CharLineEdit(int chars, QWidget* parent)
    : QLineEdit(parent)
    , chars_(chars)
{
}

QSize CharLineEdit::sizeHint() const { return { chars_width(*this, chars_), QLineEdit::sizeHint().height() }; }

} // namespace quillora
