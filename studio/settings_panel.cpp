/*
 * Builds a scrolling form from the option table and keeps the settings as text in values_. Each
 * control reports its edits through a callback that updates values_ and then emits changed().
 * set_values() goes the other way: it replaces values_, shows each control its value and emits
 * changed(). Values without a control stay in values_, so a run still gets them.
 */
#include "studio/settings_panel.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace quillora {

namespace {

    // Matched against the long name exactly. The count is part of the type: a longer list does not
    // compile, and a shorter one is filled up with empty names.
    constexpr std::array<std::string_view, 17> kNotOffered { "help", "version", "output", "files-from", "null", "shard",
        "report", "dry-run", "quiet", "verbose", "save-preset", "preset", "recursive", "include", "exclude", "pairs",
        "detect" };

    QString section_title(OptionSection section)
    {
        switch (section) {
        case OptionSection::Watermark:
            return QObject::tr("Watermark");
        case OptionSection::Marks:
            return QObject::tr("Marks");
        case OptionSection::MarkContent:
            return QObject::tr("Mark content");
        case OptionSection::InvisibleMark:
            return QObject::tr("Invisible mark");
        case OptionSection::Output:
            return QObject::tr("Output");
        case OptionSection::Processing:
            return QObject::tr("Processing");
        case OptionSection::JobRunners:
            break;
        }
        return QObject::tr("Job runners");
    }

    // "logo-size" as a label: "Logo size".
    QString label_of(std::string_view name)
    {
        QString label = QString::fromUtf8(name.data(), qsizetype(name.size()));
        label.replace(QLatin1Char('-'), QLatin1Char(' '));
        if (!label.isEmpty())
            label[0] = label[0].toUpper();
        return label;
    }

} // namespace

bool offered_in_panel(const OptionDef& option)
{
    const bool parser_only
        = option.role == OptionRole::Help || option.role == OptionRole::Version || option.role == OptionRole::Preset;
    return !parser_only && std::find(kNotOffered.begin(), kNotOffered.end(), option.long_name) == kNotOffered.end();
}

SettingsPanel::SettingsPanel(std::span<const OptionDef> options, QWidget* parent)
    : QScrollArea(parent)
{
    auto* inside = new QWidget(this);
    auto* column = new QVBoxLayout(inside);
    QFormLayout* form = nullptr;
    std::optional<OptionSection> section;
    for (const OptionDef& option : options) {
        if (!offered_in_panel(option))
            continue;
        // Compared after the skip above, so a section with nothing to offer gets no box. Only
        // neighbours are compared: a section split up in the table would get a second box.
        if (!section || *section != option.section) {
            section = option.section;
            auto* group = new QGroupBox(section_title(option.section), inside);
            form = new QFormLayout(group);
            column->addWidget(group);
        }
        const std::string name(option.long_name);
        // The callback outlives the loop, so it captures a copy of the name. An empty value means
        // the default and removes the entry, which keeps the option out of the run's arguments.
        OptionControl control = make_option_control(option, inside, [this, name](const QString& value) {
            if (value.isEmpty())
                values_.erase(name);
            else
                values_[name] = value.toStdString();
            emit changed();
        });
        auto* label = new QLabel(label_of(option.long_name), inside);
        label->setBuddy(control.widget);
        label->setToolTip(control.widget->toolTip());
        form->addRow(label, control.widget);
        controls_.emplace(name, std::move(control));
    }
    column->addStretch(1);
    setWidget(inside);
    setWidgetResizable(true);
    setMinimumWidth(inside->sizeHint().width() + 24);
}

void SettingsPanel::set_values(const OptionValues& values)
{
    values_ = values;
    // Controls with no value given are sent an empty string, so that settings from before do not
    // stay on screen.
    for (const auto& [name, control] : controls_) {
        const auto given = values_.find(name);
        control.show(given == values_.end() ? QString() : QString::fromStdString(given->second));
    }
    emit changed();
}

QWidget* SettingsPanel::control(std::string_view long_name) const
{
    // std::less<> lets the map search by string_view without building a string; an option with no
    // control gives null.
    const auto found = controls_.find(long_name);
    return found == controls_.end() ? nullptr : found->second.widget;
}

} // namespace quillora
