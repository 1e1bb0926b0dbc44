#include "road/picture_road.h"

#include "base/picture_memory.h"
#include "invisible/embed.h"
#include "picture/decode.h"
#include "watermark/rgba_rows.h"

#include <QFile>

#include <cstdio>
#include <utility>

namespace quillora {

std::string missing_characters_warning(const std::vector<char32_t>& missing)
{
    if (missing.empty())
        return {};
    std::string line = "no installed font draws";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        char code[16];
        std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(missing[i]));
        line += (i == 0 ? "" : ",") + std::string(code);
    }
    return line + " (drawn as a box)";
}

WatermarkRequest request_for_picture(const PictureRecipe& recipe, const std::filesystem::path& input, const QSize& size,
    const PictureMetadata& metadata, std::vector<std::string>* empty)
{
    WatermarkRequest request = recipe.request;
    if (!recipe.text.has_fields())
        return request;
    PictureValues values;
    values.filename = QFile::decodeName(input.filename().c_str()).toStdString();
    values.stem = QFile::decodeName(input.stem().c_str()).toStdString();
    values.width = size.width();
    values.height = size.height();
    if (recipe.text.reads_metadata())
        values.facts = read_picture_facts(metadata);
    request.text = QString::fromStdString(fill_text(recipe.text, values, recipe.missing, empty));
    return request;
}

namespace {

    // A picture the mark left as it was is not marked: nothing is written for it.
    Status drew(const StampNotes& notes)
    {
        if (notes.draws_nothing.empty())
            return success();
        return Error { "the mark draws nothing on this picture: " + notes.draws_nothing,
            notes.too_long_for_a_row ? ErrorKind::MarkTooLongForRow : ErrorKind::Other };
    }

    // The visible mark (or the picture made straight RGBA, as the stamp leaves it), then the
    // invisible one, as the banded road draws them band by band. The stamp's notes, with the
    // fields that came out empty, go to notes.
    Result<QImage> marked_picture(
        QImage image, const PictureMetadata& metadata, Font& font, const PictureJob& job, StampNotes& notes)
    {
        const QSize size = image.size();
        QImage picture;
        if (job.recipe.visible) {
            std::vector<std::string> empty;
            const WatermarkRequest request = request_for_picture(job.recipe, job.name, size, metadata, &empty);
            auto stamped = stamp_watermark(std::move(image), font, request, {}, &notes);
            if (!stamped)
                return Error { stamped.error() };
            notes.empty_fields = std::move(empty);
            picture = std::move(*stamped);
        } else {
            picture = to_straight_rgba(std::move(image));
            if (picture.isNull())
                return not_enough_memory(size);
        }
        const InvisibleRequest& invisible = job.recipe.invisible;
        if (invisible.payload.empty())
            return picture;
        return mark_invisible(std::move(picture), invisible.payload, invisible.key);
    }

} // namespace

Result<RoadOutput> watermark_whole(QByteArray& file, Font& font, const PictureJob& job)
{
    auto decoded = decode_picture_bytes(file);
    file = QByteArray(); // the file's bytes are not needed beside the pixels
    if (!decoded)
        return Error { decoded.error() };
    const PictureMetadata metadata = std::move(decoded->metadata);
    if (const Status fitted = fit_picture(decoded->image, job.recipe.resize); !fitted)
        return Error { fitted.error() };
    StampNotes notes;
    auto stamped = marked_picture(std::move(decoded->image), metadata, font, job, notes);
    if (!stamped)
        return Error { stamped.error() };
    if (job.notes)
        *job.notes = notes;
    auto encoded = encode_picture(*stamped, metadata, job.encode);
    if (!encoded)
        return Error { encoded.error() };
    // After the encoding, so that a picture the format cannot hold says so first.
    if (const Status marked = drew(notes); !marked)
        return marked.failure();
    Warnings warnings = std::move(decoded->warnings);
    warnings.merge(encoded->warnings);
    return RoadOutput { std::move(encoded->bytes), stamped->size(), std::move(warnings) };
}

Result<RoadOutput> watermark_picture(QByteArray& file, Font& font, const PictureJob& job)
{
    if (!job.recipe.resize.empty()) // a new size needs the whole picture
        return watermark_whole(file, font, job);
    std::vector<std::string> empty;
    const RequestFor request_for = [&](const QSize& size, const PictureMetadata& metadata) {
        empty.clear();
        return request_for_picture(job.recipe, job.name, size, metadata, &empty);
    };
    StampNotes notes;
    const RoadMarks marks { job.recipe.visible, &job.recipe.invisible };
    auto banded = watermark_jpeg_banded(file, font, request_for, job.encode, 0, &notes, marks);
    if (!banded)
        return watermark_whole(file, font, job);
    if (!*banded)
        return Error { banded->error() };
    notes.empty_fields = std::move(empty);
    if (job.notes)
        *job.notes = notes;
    if (const Status marked = drew(notes); !marked)
        return marked.failure();
    // The banded road writes the picture as it is, never turned nor scaled.
    return RoadOutput { std::move((*banded)->bytes), QSize(), std::move((*banded)->warnings) };
}

} // namespace quillora
