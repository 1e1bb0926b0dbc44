/*
 * Turns parsed options into what stamping needs: a font file and the recipe shared by the
 * pictures. The font search returns at the first source that applies, and a path built from an
 * assets folder may name a file that does not exist. The recipe carries the text twice, as the
 * request's plain string and as a parsed template, and the two must come from the same options.
 */
#include "cli/batch_recipe.h"

#include "base/settings.h"
#include "cli/rerun.h"

#include <QFile>

namespace quillora {

namespace {

    TextTemplate text_template(const std::string& text)
    {
        // A text that does not parse gives an empty template, and the error is not passed on.
        auto fields = parse_text_template(text);
        return fields ? std::move(*fields) : TextTemplate {};
    }

} // namespace

Result<FontFile> batch_font_file(const BatchOptions& options, const std::string& installed_assets)
{
    if (!options.font_file.empty())
        return FontFile { options.font_file, options.font_index };
    if (!options.font_family.empty())
        return find_installed_font(options.font_family);
    const auto file = [&](const QString& path) { return FontFile { QFile::encodeName(path).toStdString(), 0 }; };
    // A given folder is final: when the font is not in it, the search does not go on to ./assets.
    if (!options.assets_dir.empty())
        return file(font_path(QFile::decodeName(options.assets_dir.c_str()), options.font_stem));
    const QString local = font_path(QStringLiteral("assets"), options.font_stem);
    if (QFile::exists(local) || installed_assets.empty())
        return file(local);
    const QString installed = font_path(QString::fromStdString(installed_assets), options.font_stem);
    // With the font in neither place, the local path is the one returned.
    return file(QFile::exists(installed) ? installed : local);
}

PictureRecipe batch_recipe(const BatchOptions& options, const std::shared_ptr<const Logo>& logo)
{
    // Designated initialisers must follow the order in which the struct declares its members.
    PictureRecipe recipe {
        .request = { .text = QString::fromStdString(options.text),
            .font_size = options.font_size,
            .rotation = options.rotation,
            .transparency = options.transparency,
            .layout = options.layout,
            .relative_size = options.relative_size,
            .style = options.style,
            .placement = options.placement,
            .cover = options.cover,
            .logo = logo,
            .logo_size = options.logo_size,
            .stacked_lines = true },
        .encode = { .format = options.format,
            .quality = options.quality,
            .subsampling = options.subsampling,
            .metadata = options.metadata,
            .recipe = writes_recipe(options) ? recipe_text(options) : std::string() },
        .existing = options.overwrite || options.update ? Existing::Replace : Existing::Keep,
        // The options were checked when parsed, the text's fields with them.
        .text = text_template(options.text),
        .missing = options.missing,
        .resize = options.resize,
    };
    // Without fields the text is the same for every picture: filled in once, here.
    if (!recipe.text.has_fields())
        recipe.request.text = QString::fromStdString(fill_text(recipe.text, {}, {}));
    // With fields, request.text still holds the raw text with its braces; recipe.text is the form
    // that fill_text takes.
    return recipe;
}

} // namespace quillora
