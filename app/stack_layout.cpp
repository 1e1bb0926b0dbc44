/*
 * Lays widgets out in one column for Qt's layout system. Both sizeHint and setGeometry walk the
 * same entries, skip empty ones and take heights from item_height, so the room asked for follows
 * the same rules as the room used. The layout owns its items, while the widgets belong to their
 * parent widget.
 */
#include "app/stack_layout.h"

#include <QWidget>

#include <algorithm>

namespace quillora {

StackLayout::StackLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

StackLayout::~StackLayout()
{
    // takeAt gives up ownership, so each item is deleted here; deleting a QWidgetItem leaves its
    // widget alive.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void StackLayout::add(QWidget* widget, int spacing)
{
    addChildWidget(widget);
    entries_.append({ new QWidgetItem(widget), spacing });
    invalidate();
}

void StackLayout::addItem(QLayoutItem* item) { entries_.append({ item, 0 }); }

QLayoutItem* StackLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end is
    // normal.
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* StackLayout::takeAt(int index)
{
    if (index < 0 || index >= entries_.size())
        return nullptr;
    return entries_.takeAt(index).item;
}

int StackLayout::count() const { return static_cast<int>(entries_.size()); }

int StackLayout::item_height(QLayoutItem* item, int width) const
{
    if (item->hasHeightForWidth())
        return item->heightForWidth(width);
    return item->sizeHint().height();
}

QSize StackLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const auto& entry : entries_) {
        // A hidden widget counts as empty and takes neither height nor spacing.
        if (entry.item->isEmpty())
            continue;
        const QSize hint = entry.item->sizeHint();
        width = std::max(width, hint.width());
        // Heights 30 and 40 with spacings 20 and 0 add up to 30 + 40 + 40 + 0 = 110.
        height += item_height(entry.item, hint.width()) + 2 * entry.spacing;
    }
    return { width, height };
}

// Nothing is stretched and an item may be narrowed, so the stack asks for no minimum width.
QSize StackLayout::minimumSize() const { return { 0, sizeHint().height() }; }

Qt::Orientations StackLayout::expandingDirections() const { return {}; }

void StackLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    int y = rect.top();
    for (const auto& entry : entries_) {
        if (entry.item->isEmpty())
            continue;
        // Width is settled before height, since narrowing a wrapped label can make it taller. In a
        // rect 260 wide, a hint of 300 becomes 260, and one of 100 starts 80 pixels in.
        const int width = std::min(entry.item->sizeHint().width(), rect.width());
        const int height = item_height(entry.item, width);
        y += entry.spacing;
        const int x = rect.left() + (rect.width() - width) / 2;
        entry.item->setGeometry(QRect(x, y, width, height));
        y += height + entry.spacing;
    }
}

} // namespace quillora
