#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quillora {

// Room for `chars` characters of the widget's font: the advance of '0' times chars.
[[nodiscard]] int chars_width(const QWidget& widget, int chars);

// A label of a fixed width in characters (0: its natural width), text flush left.
class CharLabel : public QLabel {
public:
    CharLabel(const QString& text, int chars, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

private:
    int chars_;
};

// A label `chars` wide whose text wraps into lines of at most wrap_length pixels.
class WrappedLabel : public QLabel {
public:
    WrappedLabel(const QString& text, int chars, int wrap_length, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QRect text_rect(int width) const;
    int chars_;
    int wrap_length_;
};

// A push button `chars` wide with `padding` pixels around its text.
class CharButton : public QPushButton {
public:
    CharButton(const QString& text, int chars, int padding, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

private:
    int chars_;
    int padding_;
};

// A one-line entry `chars` wide.
class CharLineEdit : public QLineEdit {
public:
    CharLineEdit(int chars, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

private:
    int chars_;
};

} // namespace quillora
