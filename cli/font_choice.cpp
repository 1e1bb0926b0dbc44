/*
 * Resolves a font choice to one file, returning at the first source that applies; an assets path
 * may name a file that does not exist.
 */
#include "cli/font_choice.h"

#include "base/settings.h"

#include <QFile>

namespace quillora {

Result<FontFile> font_file_for(const FontChoice& font, const std::string& installed_assets)
{
    if (!font.file.empty())
        return FontFile { font.file, font.index };
    if (!font.family.empty())
        return find_installed_font(font.family);
    const auto file = [&](const QString& path) { return FontFile { QFile::encodeName(path).toStdString(), 0 }; };
    // A given folder is final, even when the font is not in it.
    if (!font.assets_dir.empty())
        return file(font_path(QFile::decodeName(font.assets_dir.c_str()), font.stem));
    const QString local = font_path(QStringLiteral("assets"), font.stem);
    if (QFile::exists(local) || installed_assets.empty())
        return file(local);
    const QString installed = font_path(QString::fromStdString(installed_assets), font.stem);
    // With neither file present, the local path is returned.
    return file(QFile::exists(installed) ? installed : local);
}

} // namespace quillora
