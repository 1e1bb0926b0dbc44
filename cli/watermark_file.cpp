#include "cli/watermark_file.h"

#include "picture/decode.h"

#include <QFile>

#include <system_error>

namespace quillora {

namespace fs = std::filesystem;

namespace {

    // Makes the sub-folders between the output root and the file, but never the root itself:
    // a root that vanished during the run is reported, not silently made again.
    Status make_parent(const fs::path& root, const fs::path& file)
    {
        std::error_code error;
        if (!fs::is_directory(root, error))
            return Error { "the output folder " + root.string() + " has gone" };
        const fs::path parent = file.parent_path();
        if (fs::is_directory(parent, error))
            return success();
        fs::create_directories(parent, error);
        if (error)
            return Error { "cannot make the folder " + parent.string() + ": " + error.message() };
        return success();
    }

} // namespace

Status watermark_file(const PlannedPicture& picture, Font& font, const PictureRecipe& recipe, std::string* warning)
{
    std::error_code error;
    if (recipe.existing == Existing::Keep && fs::exists(fs::symlink_status(picture.output, error)))
        return Error { picture.output.string() + " already exists (use --overwrite to replace it)" };

    QByteArray encoded;
    {
        auto decoded = decode_picture(QFile::decodeName(picture.input.c_str()));
        if (!decoded)
            return Error { decoded.error() };
        const PictureMetadata metadata = std::move(decoded->metadata);
        std::string encode_warning;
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

    if (const Status parent = make_parent(recipe.output_root, picture.output); !parent)
        return parent;
    if (const Status written = publish_file(picture.output, encoded, recipe.existing); !written)
        return Error { "cannot write " + picture.output.string() + ": " + written.error() };
    return success();
}

} // namespace quillora
