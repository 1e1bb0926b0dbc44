/*
 * Decides whether an earlier output may stay. Under skip_existing its presence is enough; under
 * update its time and the recipe read back from it must also fit, the recipe being the text
 * recipe_text makes from the options.
 */
#include "cli/rerun.h"

#include "cli/option_table.h"
#include "cli/recipe_fields.h"
#include "metadata/recipe.h"

#include <QCryptographicHash>

#include <filesystem>
#include <system_error>

namespace quillora {

namespace fs = std::filesystem;

std::string recipe_text(const BatchOptions& options)
{
    // One field a line, named, so that no two option sets give the same text.
    RecipeFields fields;
    for (const OptionDef& option : option_table())
        if (option.recipe)
            option.recipe(options, fields);
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::fromStdString(fields.text()), QCryptographicHash::Sha256).toHex();
    return std::string(kBatchProgram) + " " + QUILLORA_VERSION + " sha256:" + digest.toStdString();
}

bool writes_recipe(const BatchOptions& options)
{
    return options.run.recipe || options.run.update || options.run.skip_existing;
}

std::optional<std::string> rerun_keeps(
    const PlannedPicture& picture, const BatchOptions& options, const std::string& recipe)
{
    if (!options.run.skip_existing && !options.run.update)
        return std::nullopt;
    std::error_code error;
    // Looks at the link itself, so a dangling link counts as an existing output under
    // skip_existing.
    const fs::file_status status = fs::symlink_status(picture.output, error);
    if (error || !fs::exists(status))
        return std::nullopt;
    if (options.run.skip_existing)
        return "exists";
    const auto output_time = fs::last_write_time(picture.output, error);
    // When the input's time cannot be read the call returns the earliest time, which is not later
    // than the output's, so error is tested again after the comparison. Equal times pass.
    if (error || fs::last_write_time(picture.input, error) > output_time || error)
        return std::nullopt;
    if (read_recipe(picture.output) != recipe)
        return std::nullopt;
    return "up to date";
}

} // namespace quillora
