// The settings panel's handlers: the font menu, the three sliders and the layout choice, each into its field.

#include "app/quillora.h"

#include "base/settings.h"
#include "base/trace.h"

#include <QLabel>

namespace quillora {

// Looks the menu's text up in the table it was filled from and stores the entry's stem, not the
// name shown. An unknown name leaves selected_font as it was.
void Quillora::set_font(const QString& display_name)
{
    const std::string name = display_name.toStdString();
    for (const auto& entry : font_types) {
        if (entry.display_name == name) {
            selected_font = std::string(entry.stem);
            trace("font value: " + selected_font);
            return;
        }
    }
}

void Quillora::set_font_size(double position)
{
    // The caption shows the converted whole number, not the slider's fraction, so it agrees with
    // the field.
    font_size = slider_setting(position);
    font_label->setText(QStringLiteral("Font Size: ") + QString::number(font_size));
}

void Quillora::set_rotation(double position)
{
    rotation = slider_setting(position);
    rotation_label->setText(QStringLiteral("Rotation: ") + QString::number(rotation));
    trace("rotation: " + std::to_string(rotation));
}

void Quillora::set_transparency(double position)
{
    transparency = slider_setting(position);
    transparency_label->setText(QStringLiteral("Transparency: ") + QString::number(transparency));
}

// Relies on type_variable having been written by the button group's handler: 0 means repeating, 1
// single.
void Quillora::set_type()
{
    trace(std::to_string(type_variable));
    repeating = type_variable == 0;
}

} // namespace quillora
