/*
 * Takes one picture from encoded bytes to encoded bytes in memory, stopping at the first step that
 * fails.
 */
#include "cli/stream_picture.h"

#include "picture/decode.h"

namespace quillora {

Result<RenderedPicture> watermark_bytes(const QByteArray& input, const std::filesystem::path& name, Font& font,
    const PictureRecipe& recipe, std::string* warning, StampNotes* notes)
{
    auto decoded = decode_picture_bytes(input);
    if (!decoded)
        return Error { decoded.error() };
    if (const Status fitted = fit_picture(decoded->image, recipe.resize); !fitted)
        return Error { fitted.error() };
    std::string encode_warning;
    // Built after the resize, so {width} and {height} give the new size, and before the image is
    // moved into the stamp.
    const WatermarkRequest request = request_for_picture(recipe, name, decoded->image.size(), decoded->metadata);
    auto stamped = stamp_watermark(std::move(decoded->image), font, request, {}, notes);
    if (!stamped)
        return Error { stamped.error() };
    auto bytes = encode_picture(*stamped, decoded->metadata, recipe.encode, &encode_warning);
    if (!bytes)
        return Error { bytes.error() };
    // Reached only on success: after an error the caller's warning keeps what it held.
    if (warning) {
        *warning = decoded->metadata_warning;
        if (!encode_warning.empty())
            *warning += (warning->empty() ? "" : "; ") + encode_warning;
    }
    return RenderedPicture { std::move(*bytes), stamped->width(), stamped->height() };
}

} // namespace quillora
