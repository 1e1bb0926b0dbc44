/*
 * Takes one planned picture from its input file to its published output. watermark_file first
 * offers the file to the banded JPEG road unless a resize is asked for, and when that road is not
 * taken, decodes, resizes, stamps and encodes the whole image. Both roads build their request
 * through the same lambda around request_for_picture, and both leave their result in encoded and
 * road_warning for the shared ending. An error on the way returns before anything is published.
 */
#include "cli/watermark_file.h"

#include "cli/banded_jpeg.h"
#include "cli/output_folder.h"
#include "picture/decode.h"

#include <QFile>

#include <cstdio>
#include <system_error>
#include <utility>

namespace quillora {

namespace fs = std::filesystem;

std::string missing_characters_warning(const std::vector<char32_t>& missing)
{
    if (missing.empty())
        return {};
    std::string line = "no installed font draws";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        // Room for the longest code: a space, "U+", eight hex digits and the terminator make 12.
        char code[16];
        std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(missing[i]));
        line += (i == 0 ? "" : ",") + std::string(code);
    }
    return line + " (drawn as a box)";
}

WatermarkRequest request_for_picture(
    const PictureRecipe& recipe, const fs::path& input, const QSize& size, const PictureMetadata& metadata)
{
    WatermarkRequest request = recipe.request;
    // Without fields the request's own text stands, and no values are gathered.
    if (!recipe.text.has_fields())
        return request;
    PictureValues values;
    values.filename = QFile::decodeName(input.filename().c_str()).toStdString();
    values.stem = QFile::decodeName(input.stem().c_str()).toStdString();
    values.width = size.width();
    values.height = size.height();
    // Parsed only when a field needs it; {width} and {filename} do without.
    if (recipe.text.reads_metadata())
        values.facts = read_picture_facts(metadata);
    request.text = QString::fromStdString(fill_text(recipe.text, values, recipe.missing));
    return request;
}

EncodeOptions encode_for(const PlannedPicture& picture, const EncodeOptions& encode)
{
    EncodeOptions options = encode;
    if (picture.format)
        options.format = *picture.format;
    return options;
}

Status watermark_file(
    const PlannedPicture& picture, Font& font, const PictureRecipe& recipe, std::string* warning, StampNotes* notes)
{
    std::error_code error;
    // Checked early to spare the decoding; recipe.existing goes to publish_below as well, since
    // the file may appear meanwhile. symlink_status does not follow links, so a dangling link
    // counts as existing.
    if (recipe.existing == Existing::Keep && fs::exists(fs::symlink_status(picture.output, error)))
        return Error { picture.output.string() + " already exists (use --overwrite to replace it)" };

    const EncodeOptions encode = encode_for(picture, recipe.encode);
    QByteArray encoded;
    std::string road_warning;
    {
        auto file = read_picture_file(picture.input);
        if (!file)
            return Error { file.error() };
        const RequestFor request_for = [&](const QSize& size, const PictureMetadata& metadata) {
            return request_for_picture(recipe, picture.input, size, metadata);
        };
        // A JPEG that needs no turn (nor a new size) goes band by band and never exists whole.
        auto banded = recipe.resize.empty()
            ? watermark_jpeg_banded(*file, font, request_for, encode, &road_warning, 0, notes)
            : std::nullopt;
        // Empty means the banded road was not taken, and the whole-image road follows; a held
        // error is final.
        if (banded) {
            if (!*banded)
                return Error { banded->error() };
            encoded = std::move(**banded);
        } else {
            auto decoded = decode_picture_bytes(*file);
            *file = QByteArray(); // the file's bytes are not needed beside the pixels
            if (!decoded)
                return Error { decoded.error() };
            const PictureMetadata metadata = std::move(decoded->metadata);
            if (const Status fitted = fit_picture(decoded->image, recipe.resize); !fitted)
                return Error { fitted.error() };
            // Must come before the stamp, which moves the image away; its size is already the
            // resized one.
            const WatermarkRequest request = request_for(decoded->image.size(), metadata);
            auto stamped = stamp_watermark(std::move(decoded->image), font, request, {}, notes);
            if (!stamped)
                return Error { stamped.error() };
            std::string encode_warning;
            auto bytes = encode_picture(*stamped, metadata, encode, &encode_warning);
            if (!bytes)
                return Error { bytes.error() };
            encoded = std::move(*bytes);
            road_warning = decoded->metadata_warning;
            if (!encode_warning.empty())
                road_warning += (road_warning.empty() ? "" : "; ") + encode_warning;
        }
    } // the pixels are gone before the file is written
    // Set before publishing, so the caller has it even when the write fails.
    if (warning)
        *warning = road_warning;

    return publish_below(picture.folder, picture.below, encoded, recipe.existing);
}

} // namespace quillora
