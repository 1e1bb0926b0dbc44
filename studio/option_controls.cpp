/*
 * Builds the control for one option and pairs it with a function that sets it from a value text.
 * Each builder follows the same contract: a user's edit calls `edited` with the text for the batch
 * tool, and show() changes the control without that call, mostly by blocking signals. Apart from
 * plain fields, which pass on what is typed, a control standing at its default reports an empty
 * text. make_option_control picks the builder by the option's kind, and by name or choices where a
 * kind has special cases.
 */
#include "studio/option_controls.h"

#include "base/settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quillora {

namespace {

    using Edited = std::function<void(const QString& value)>;

    // Takes the length from the view, so the text need not end in a null character.
    QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

    // The fields a text may hold, for the menu that inserts them.
    constexpr std::string_view kFields[] = { "{filename}", "{stem}", "{date}", "{year}", "{camera}", "{lens}",
        "{artist}", "{copyright}", "{width}", "{height}" };

    // A whole number in its range, with a slider beside it when the range is short enough to
    // slide through; for an option that also takes a percentage, a "%" toggle.
    OptionControl number_control(const OptionDef& option, QWidget* parent, const Edited& edited)
    {
        auto* box = new QWidget(parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        // An option without a range gets 0 to 1000000, which is too wide for the slider below.
        const OptionRange range = option.range.value_or(OptionRange { 0, 1000000 });
        auto* spin = new QSpinBox(box);
        spin->setRange(int(range.low), int(range.high));
        spin->setAccessibleName(text_of(option.long_name));
        // With no default given, the low end of the range plays its part, here and in value_now.
        const int start = option.default_value.empty() ? int(range.low) : text_of(option.default_value).toInt();
        spin->setValue(start);
        QSlider* slider = nullptr;
        if (range.high - range.low <= 1000) {
            slider = new QSlider(Qt::Horizontal, box);
            slider->setRange(int(range.low), int(range.high));
            slider->setValue(start);
            slider->setFocusPolicy(Qt::NoFocus); // the spin box takes the keys; the slider is for the mouse
            row->addWidget(slider, 1);
            // The slider reports nothing itself: it moves the spin box, whose own signal carries
            // the edit. The way back is blocked, so one movement gives one edit.
            QObject::connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
            QObject::connect(spin, &QSpinBox::valueChanged, slider, [slider](int value) {
                const QSignalBlocker quiet(slider);
                slider->setValue(value);
            });
        }
        row->addWidget(spin);
        QCheckBox* percent = nullptr;
        // The toggle appears only when the option's other form has a value name ending in "%".
        if (option.other_form && option.other_form->value_name.ends_with('%')) {
            percent = new QCheckBox(QStringLiteral("%"), box);
            percent->setToolTip(text_of(option.other_form->value_name));
            row->addWidget(percent);
        }
        // A percentage is written out even when its number equals the default, since "50%" and 50
        // are different values; a plain number at the default becomes empty.
        const auto value_now = [spin, percent, start]() -> QString {
            if (percent && percent->isChecked())
                return QString::number(spin->value()) + QLatin1Char('%');
            return spin->value() == start ? QString() : QString::number(spin->value());
        };
        // Connected after the starting value is set, so building the control reports no edit.
        QObject::connect(spin, &QSpinBox::valueChanged, box, [edited, value_now] { edited(value_now()); });
        if (percent)
            QObject::connect(percent, &QCheckBox::toggled, box, [=](bool on) {
                // The new range may clamp the number, which would report an edit of its own. With
                // the spin box quiet there is one report, at the end: 250 switched to a percentage
                // becomes 100 and is reported as "100%". Being quiet, the spin box does not move
                // the slider either, so that is done by hand.
                const QSignalBlocker quiet(spin);
                spin->setRange(on ? 1 : int(range.low), on ? 100 : int(range.high));
                if (slider) {
                    const QSignalBlocker still(slider);
                    slider->setRange(spin->minimum(), spin->maximum());
                    slider->setValue(spin->value());
                }
                edited(value_now());
            });
        // The order matters: the form is settled first, then the range, then the number, because
        // setValue clamps to the range in force. For "40%" the box is checked, the range becomes 1
        // to 100 and the spin box gets 40.
        const auto show = [=](const QString& value) {
            const bool share = value.endsWith(QLatin1Char('%'));
            const QSignalBlocker quiet(spin);
            if (percent) {
                const QSignalBlocker still(percent);
                percent->setChecked(share);
                spin->setRange(share ? 1 : int(range.low), share ? 100 : int(range.high));
            }
            const QString number = share ? value.chopped(1) : value;
            // Empty goes back to the default. A fraction is rounded, so "12.6" shows as 13, and
            // text that is no number counts as 0 before clamping.
            spin->setValue(number.isEmpty() ? start : int(std::lround(number.toDouble())));
            if (slider) {
                const QSignalBlocker still(slider);
                slider->setRange(spin->minimum(), spin->maximum());
                slider->setValue(spin->value());
            }
        };
        // Focus given to the outer widget, which is all the caller holds, lands in the spin box.
        box->setFocusProxy(spin);
        return { box, show };
    }

    OptionControl flag_control(const OptionDef& option, QWidget* parent, const Edited& edited)
    {
        auto* check = new QCheckBox(parent);
        check->setAccessibleName(text_of(option.long_name));
        QObject::connect(
            check, &QCheckBox::toggled, check, [edited](bool on) { edited(on ? QStringLiteral("true") : QString()); });
        return { check, [check](const QString& value) {
                    // toggled is also sent when code changes the box, so it has to be silenced
                    // here.
                    const QSignalBlocker quiet(check);
                    check->setChecked(value == QStringLiteral("true"));
                } };
    }

    OptionControl choice_control(const OptionDef& option, QWidget* parent, const Edited& edited)
    {
        auto* list = new QComboBox(parent);
        list->setAccessibleName(text_of(option.long_name));
        for (const std::string_view choice : option.choices)
            list->addItem(text_of(choice));
        const QString start = text_of(option.default_value);
        list->setCurrentText(start);
        // Connected last, because filling the list and choosing the default change the current
        // text as well.
        QObject::connect(list, &QComboBox::currentTextChanged, list,
            [edited, start](const QString& value) { edited(value == start ? QString() : value); });
        return { list, [list, start](const QString& value) {
                    const QSignalBlocker quiet(list);
                    // A value that is not among the choices leaves the selection as it is.
                    list->setCurrentText(value.isEmpty() ? start : value);
                } };
    }

    // The nine places of a picture in reading order, as a choice of places names them.
    constexpr std::string_view kPlaces[]
        = { "top-left", "top", "top-right", "left", "center", "right", "bottom-left", "bottom", "bottom-right" };

    bool is_place_choice(const OptionDef& option)
    {
        // The size is checked first so that the comparison cannot read past the choices. Only the
        // first nine must match, in order; further choices may follow, and place_control counts on
        // at least nine.
        return option.choices.size() >= std::size(kPlaces)
            && std::equal(std::begin(kPlaces), std::end(kPlaces), option.choices.begin());
    }

    // A choice of places as a 3 × 3 grid of buttons (the other choices beside it); the arrow
    // keys move between them.
    OptionControl place_control(const OptionDef& option, QWidget* parent, const Edited& edited)
    {
        auto* box = new QWidget(parent);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(2);
        auto* group = new QButtonGroup(box);
        group->setExclusive(true);
        const QString start = text_of(option.default_value);
        for (std::size_t i = 0; i < option.choices.size(); ++i) {
            const QString name = text_of(option.choices[i]);
            auto* button = new QToolButton(box);
            button->setCheckable(true);
            button->setAutoRaise(false);
            button->setToolTip(name);
            button->setAccessibleName(name);
            button->setObjectName(name);
            if (i < std::size(kPlaces)) {
                button->setFixedSize(22, 18);
                // Reading order gives the cell: index 5, "right", goes to row 1, column 2.
                grid->addWidget(button, int(i) / 3, int(i) % 3);
                // The place chosen is marked on the grid.
                QObject::connect(button, &QToolButton::toggled, button,
                    [button](bool on) { button->setText(on ? QStringLiteral("●") : QString()); });
            } else {
                button->setText(name);
                // Further choices stand to the right of the grid, each over all three rows: index
                // 9 takes column 3, index 10 column 4.
                grid->addWidget(button, 0, 3 + int(i - std::size(kPlaces)), 3, 1);
            }
            // Done after toggled is connected, so the default place gets its mark at once.
            button->setChecked(name == start);
            // The id is the index into the choices, by which the click handler and show() find the
            // name and the button.
            group->addButton(button, int(i));
        }
        // An empty column past the last button takes the spare width and keeps the buttons
        // together on the left.
        grid->setColumnStretch(4 + int(option.choices.size() - std::size(kPlaces)), 1);
        // idClicked comes from the user's clicks and not from setChecked, so show() needs no
        // blocker; toggled must in fact get through there to move the mark.
        QObject::connect(group, &QButtonGroup::idClicked, box, [edited, start, choices = option.choices](int id) {
            const QString name = text_of(choices[std::size_t(id)]);
            edited(name == start ? QString() : name);
        });
        return { box, [group, start, choices = option.choices](const QString& value) {
                    const QString wanted = value.isEmpty() ? start : value;
                    // Checking one button unchecks the former, as the group is exclusive. An
                    // unknown value changes nothing.
                    for (std::size_t i = 0; i < choices.size(); ++i)
                        if (text_of(choices[i]) == wanted)
                            group->button(int(i))->setChecked(true);
                } };
    }

    // A line of text with a button beside it that fills it in (a chooser or a menu).
    OptionControl field_control(const OptionDef& option, QWidget* parent, const Edited& edited, QComboBox* suggestions)
    {
        auto* box = new QWidget(parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        // When suggestions are given they must be an editable combo box, as only such a box has a
        // line edit. All that follows works on that line, whichever widget owns it.
        QLineEdit* line = suggestions ? suggestions->lineEdit() : new QLineEdit(box);
        row->addWidget(suggestions ? static_cast<QWidget*>(suggestions) : line, 1);
        line->setAccessibleName(text_of(option.long_name));
        // The default is only shown as a hint in the empty field, so an untouched field still
        // means that the option is not given.
        line->setPlaceholderText(
            option.default_value.empty() ? text_of(option.value_name) : text_of(option.default_value));
        // Fires for typing, for a picked suggestion and for text put in by the button alike, so
        // the button's handlers need not report anything themselves.
        QObject::connect(line, &QLineEdit::textChanged, box, [edited](const QString& value) { edited(value); });
        auto* button = new QToolButton(box);
        button->setFocusPolicy(Qt::TabFocus);
        const ValueKind kind = option.kind;
        const bool text = option.long_name == "text";
        // A font is a name from the list or a file, chosen here.
        const bool file = kind == ValueKind::File || option.long_name == "font";
        if (file || kind == ValueKind::Folder || kind == ValueKind::Color || text) {
            row->addWidget(button);
        } else {
            // Removed at once, before the box is shown, and set to null so that the set-up below
            // passes it over.
            delete button;
            button = nullptr;
        }
        if (button && text) {
            button->setText(QObject::tr("Fields"));
            auto* menu = new QMenu(button);
            // Inserts at the cursor, in place of any selected text, so fields can be combined with
            // words already typed.
            for (const std::string_view field : kFields)
                menu->addAction(text_of(field), line, [line, field] { line->insert(text_of(field)); });
            button->setMenu(menu);
            button->setPopupMode(QToolButton::InstantPopup);
        } else if (button) {
            button->setText(QStringLiteral("…"));
            // A cancelled dialog leaves `chosen` empty and the field keeps its text. A colour is
            // written as "#rrggbb", without its transparency.
            QObject::connect(button, &QToolButton::clicked, box, [line, kind, file, box] {
                QString chosen;
                if (kind == ValueKind::Folder)
                    chosen = QFileDialog::getExistingDirectory(box, QString(), line->text());
                else if (file)
                    chosen = QFileDialog::getOpenFileName(box, QString(), line->text());
                else if (const QColor color = QColorDialog::getColor(QColor(line->text()), box); color.isValid())
                    chosen = color.name();
                if (!chosen.isEmpty())
                    line->setText(chosen);
            });
        }
        box->setFocusProxy(suggestions ? static_cast<QWidget*>(suggestions) : line);
        return { box, [line](const QString& value) {
                    // Without the blocker, setting the text would come back through textChanged as
                    // an edit.
                    const QSignalBlocker quiet(line);
                    line->setText(value);
                } };
    }

    // The fonts to offer: the five of the window, then every installed family and style.
    QComboBox* font_suggestions(QWidget* parent)
    {
        auto* list = new QComboBox(parent);
        list->setEditable(true);
        // Keeps text typed by the user from being added to the suggestions.
        list->setInsertPolicy(QComboBox::NoInsert);
        // The first entry becomes the current one, so a blank one makes the field start empty and
        // lets the user return to "not given".
        list->addItem(QString());
        for (const FontEntry& entry : kFontTypes)
            list->addItem(text_of(entry.display_name));
        const QStringList families = QFontDatabase::families();
        // Each style is offered as family and style joined by a colon, such as "Serif:Bold".
        for (const QString& family : families)
            for (const QString& style : QFontDatabase::styles(family))
                list->addItem(family + QLatin1Char(':') + style);
        return list;
    }

    QComboBox* color_suggestions(QWidget* parent)
    {
        auto* list = new QComboBox(parent);
        list->setEditable(true);
        list->setInsertPolicy(QComboBox::NoInsert);
        // The blank entry comes first for the same reason as in the font list; the names are
        // suggestions, and other text can be typed.
        for (const char* name : { "", "auto", "white", "black", "gold", "red", "navy", "#1a1a1a" })
            list->addItem(QString::fromLatin1(name));
        return list;
    }

} // namespace

OptionControl make_option_control(const OptionDef& option, QWidget* parent, std::function<void(const QString&)> edited)
{
    OptionControl control;
    // There is no default branch: a new kind needs a case here, or the widget is still null when
    // the tool tip is set below.
    switch (option.kind) {
    case ValueKind::Flag:
        control = flag_control(option, parent, edited);
        break;
    case ValueKind::Whole:
        control = number_control(option, parent, edited);
        break;
    case ValueKind::Choice:
        control
            = is_place_choice(option) ? place_control(option, parent, edited) : choice_control(option, parent, edited);
        break;
    case ValueKind::Color:
        // The combo box starts out under `parent` and moves into the control's own box when
        // field_control adds it to the layout.
        control = field_control(option, parent, edited, color_suggestions(parent));
        break;
    case ValueKind::Text:
        control
            = field_control(option, parent, edited, option.long_name == "font" ? font_suggestions(parent) : nullptr);
        break;
    // Text of these kinds is passed on as typed, without a check of its form here.
    case ValueKind::Decimal:
    case ValueKind::File:
    case ValueKind::Folder:
    case ValueKind::Compound:
        control = field_control(option, parent, edited, nullptr);
        break;
    }
    control.widget->setToolTip(text_of(option.summary));
    return control;
}

} // namespace quillora
