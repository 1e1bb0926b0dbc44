/*
 * Takes one planned picture from its input file to its published output: read, stamp and encode in
 * memory, then write. A step that fails returns its reason at once, so nothing is written before
 * encoding has succeeded.
 */
#include "cli/watermark_file.h"

#include "cli/hints.h"
#include "cli/output_folder.h"
#include "picture/decode.h"

#include <system_error>
#include <utility>

namespace quillora {

namespace fs = std::filesystem;

EncodeOptions encode_for(const PlannedPicture& picture, const EncodeOptions& encode)
{
    EncodeOptions options = encode;
    // Without a planned format the recipe's own stands.
    if (picture.format)
        options.format = *picture.format;
    return options;
}

Warned<Status> watermark_file(const PlannedPicture& picture, Font& font, const PictureRecipe& recipe, StampNotes* notes)
{
    std::error_code error;
    // Checked first to spare the decoding. A file that appears after this is left to
    // publish_below, which is given the same setting.
    if (recipe.existing == Existing::Keep && fs::exists(fs::symlink_status(picture.output, error)))
        return { Error { with_hint({ picture.output.string() + " already exists", ErrorKind::FileExists }) }, {} };

    QByteArray encoded;
    Warnings warnings;
    {
        auto file = read_picture_file(picture.input);
        if (!file)
            return { Error { file.error() }, {} };
        auto output
            = watermark_picture(*file, font, { recipe, picture.input, encode_for(picture, recipe.encode), notes });
        if (!output)
            return { Error { with_hint(output.failure()) }, {} };
        encoded = std::move(output->bytes);
        warnings = std::move(output->warnings);
    } // the pixels are gone before the file is written

    return { publish_below(picture.folder, picture.below, encoded, recipe.existing), std::move(warnings) };
}

} // namespace quillora
