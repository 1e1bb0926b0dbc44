#include "app/quillora.h"

#include "app/settings.h"
#include "app/trace.h"

#include <QLabel>

namespace quillora {

void Quillora::set_font(const QString& display_name)
{
    const auto stem = font_stem(display_name.toStdString());
    if (!stem)
        return; // the menu offers only the table's names
    selected_font = std::string(*stem);
    trace("font value: " + selected_font);
}

void Quillora::set_font_size(double position)
{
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

void Quillora::set_type()
{
    trace(std::to_string(type_variable));
    repeating = type_variable == 0;
}

} // namespace quillora
