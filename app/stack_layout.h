#pragma once

#include <QLayout>
#include <QList>

namespace quillora {

// Stacks items from the top down at their natural sizes, each centred horizontally and
// narrowed to the container when wider, with its own spacing of empty pixels above and
// below it (neighbours' spacings add up). Height left over stays empty at the bottom.
class StackLayout : public QLayout {
public:
    explicit StackLayout(QWidget* parent = nullptr);
    ~StackLayout() override;

    // Adds a widget with `spacing` pixels above and below it.
    void add(QWidget* widget, int spacing);

    void addItem(QLayoutItem* item) override;
    [[nodiscard]] QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    [[nodiscard]] int count() const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        int spacing;
    };
    [[nodiscard]] int item_height(QLayoutItem* item, int width) const;
    QList<Entry> entries_;
};

} // namespace quillora
