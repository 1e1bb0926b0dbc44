#pragma once

#include "cli/option_table.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace quillora {

// One option's control, built from its definition: edits reach `edited` as the value text the
// batch tool takes (empty: the option is not given), and show() sets the control without
// reporting an edit.
struct OptionControl {
    QWidget* widget = nullptr;
    std::function<void(const QString& value)> show;
};

// The control for an option by its kind: a check box for a flag, a spin box (with a slider
// when the range is short) for a number, a list for a choice, a field with a chooser for a file,
// a folder or a colour, a field for text (the watermark's with a menu of fields). Its tool tip
// is the option's summary; range and default are the table's.
[[nodiscard]] OptionControl make_option_control(
    const OptionDef& option, QWidget* parent, std::function<void(const QString& value)> edited);

} // namespace quillora
