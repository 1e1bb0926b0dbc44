#include "cli/watermark_file.h"

#include "cli/output_folder.h"
#include "picture/decode.h"

#include <system_error>

namespace quillora {

namespace fs = std::filesystem;

Status watermark_file(const PlannedPicture& picture, Font& font, const PictureRecipe& recipe, std::string* warning)
{
    std::error_code error;
    if (recipe.existing == Existing::Keep && fs::exists(fs::symlink_status(picture.output, error)))
        return Error { picture.output.string() + " already exists (use --overwrite to replace it)" };

    QByteArray encoded;
    {
        auto decoded = decode_picture_file(picture.input);
        if (!decoded)
            return Error { decoded.error() };
        const PictureMetadata metadata = std::move(decoded->metadata);
        std::string encode_warning;
        if (const QSize size = fitted_size(decoded->image.size(), recipe.resize); size != decoded->image.size()) {
            QImage resized = resize_picture(decoded->image, size);
            if (resized.isNull())
                return Error { no_memory(size) };
            resized.setDotsPerMeterX(decoded->image.dotsPerMeterX());
            resized.setDotsPerMeterY(decoded->image.dotsPerMeterY());
            decoded->image = std::move(resized);
        }
        auto stamped = stamp_watermark(std::move(decoded->image), font, recipe.request, {});
        if (!stamped)
            return Error { stamped.error() };
        auto bytes = encode_picture(*stamped, metadata, recipe.encode, &encode_warning);
        if (!bytes)
            return Error { bytes.error() };
        encoded = std::move(*bytes);
        if (warning) {
            *warning = decoded->metadata_warning;
            if (!encode_warning.empty())
                *warning += (warning->empty() ? "" : "; ") + encode_warning;
        }
    } // the pixels are gone before the file is written

    return publish_below(picture.folder, picture.below, encoded, recipe.existing);
}

} // namespace quillora
