/*
 * Looks up fonts in the kFontTypes table, builds the paths of their files and rounds slider
 * positions.
 */
#include "base/settings.h"

#include <QFileInfo>

#include <cmath>

namespace quillora {

// Matches exactly, case included. The returned view points into the table, not into name, so it
// outlives the argument.
std::optional<std::string_view> font_stem(std::string_view name)
{
    for (const auto& entry : kFontTypes)
        if (entry.display_name == name || entry.stem == name)
            return entry.stem;
    return std::nullopt;
}

std::string font_table_line()
{
    std::string line = "{";
    for (std::size_t i = 0; i < kFontTypes.size(); ++i) {
        if (i > 0)
            line += ", ";
        line.append("'").append(kFontTypes[i].display_name).append("': '").append(kFontTypes[i].stem).append("'");
    }
    line += '}';
    return line;
}

// 2.5 gives 2 and 3.5 gives 4.
int slider_setting(double position)
{
    // The default floating-point rounding mode rounds halves to even.
    return static_cast<int>(std::nearbyint(position));
}

QString font_file_name(std::string_view stem)
{
    return QString::fromUtf8(stem.data(), static_cast<qsizetype>(stem.size())) + QStringLiteral(".ttf");
}

QString window_assets_dir(const QString& installed)
{
    const QString local = QStringLiteral("assets");
    // With neither folder there, the relative local name is still returned, so the result is never
    // empty but may not exist.
    if (QFileInfo(local).isDir() || installed.isEmpty() || !QFileInfo(installed).isDir())
        return local;
    return installed;
}

QString font_path(const QString& assets_dir, std::string_view stem)
{
    return assets_dir + QLatin1Char('/') + font_file_name(stem);
}

} // namespace quillora
