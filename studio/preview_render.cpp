/*
 * Makes preview images by running the batch engine on a scaled copy, or at full size on the rows
 * around one spot. render() and render_spot() both begin with ready_for(), which loads the
 * picture, font and logo or finds them kept from an earlier call. render() then scales the picture
 * and its pixel lengths by one ratio, while render_spot() uses the options unscaled. The caches
 * are plain members that a call may replace, so calls must not overlap.
 */
#include "studio/preview_render.h"

#include "cli/batch_run.h"
#include "cli/font_choice.h"
#include "picture/decode.h"
#include "watermark/estimate.h"
#include "watermark/placement.h"
#include "watermark/stamp.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace quillora {

QSize output_size(QSize source, const BatchOptions& options)
{
    return options.write.resize.empty() ? source : fitted_size(source, options.write.resize);
}

BatchOptions scaled_options(const BatchOptions& options, QSize output, double scale)
{
    BatchOptions scaled = options;
    const WatermarkRequest& given = options.mark.request;
    WatermarkRequest& request = scaled.mark.request;
    // Rounds to the nearest pixel, so a short length may become 0: a shadow offset of 3 at a scale
    // of 0.1 does. The text size and an outline that is present are held at 1 or more, so neither
    // vanishes from a small preview.
    const auto length = [&](int pixels) { return static_cast<int>(std::lround(pixels * scale)); };
    // A relative size is worked out from the full output and then scaled: 90 pixels at 0.25 become
    // 22.5, rounded to 23.
    const int font_size = given.relative_size > 0
        ? relative_font_size(output.width(), output.height(), given.relative_size, given.relative_side)
        : given.font_size;
    request.font_size = std::max(1, length(font_size));
    // A relative size above 0 would take precedence over the pixel size just set.
    request.relative_size = 0;
    // A length in percent of the text size follows the scaled size by itself.
    if (given.style.outline.width > 0)
        request.style.outline.width = std::max(1, length(given.style.outline.width));
    request.style.shadow.dx = length(given.style.shadow.dx);
    request.style.shadow.dy = length(given.style.shadow.dy);
    request.style.shadow.blur = length(given.style.shadow.blur);
    if (!given.placement.margin_relative)
        request.placement.margin = given.placement.margin * scale;
    if (!given.logo_size.relative)
        request.logo_size.value = given.logo_size.value * scale;
    scaled.write.resize = {};
    return scaled;
}

PreviewRenderer::PreviewRenderer(std::string installed_assets)
    : installed_assets_(std::move(installed_assets))
{
}

Status PreviewRenderer::load_picture(const std::filesystem::path& path)
{
    if (path == path_ && !picture_.isNull())
        return success();
    // Cleared before decoding: after a failure no path matches, and the next call tries again. The
    // preview copy goes too, as it was made from the old picture.
    path_.clear();
    picture_ = copy_ = QImage();
    auto decoded = decode_picture_file(path);
    if (!decoded)
        return Error { decoded.error() };
    picture_ = std::move(decoded->image);
    metadata_ = std::move(decoded->metadata);
    path_ = path;
    return success();
}

Result<Font*> PreviewRenderer::font_for(const BatchOptions& options)
{
    auto file = font_file_for(options.mark.font, installed_assets_);
    if (!file)
        return Error { "cannot find the font: " + file.error() };
    // Only another file or face index loads a font; a new text size alone keeps the loaded one.
    // The pointer returned points into font_ and holds until a different font is loaded.
    if (!font_ || file->path != font_file_.path || file->index != font_file_.index) {
        font_.reset();
        const FaceChoice face { .index = file->index, .fallback = Fallback::Installed };
        auto font
            = Font::load(QFile::decodeName(file->path.c_str()), std::max(1, options.mark.request.font_size), face);
        if (!font)
            return Error { "cannot load the font: " + font.error() };
        font_.emplace(std::move(*font));
        font_file_ = *file;
    }
    return &*font_;
}

Result<std::shared_ptr<const Logo>> PreviewRenderer::logo_for(const BatchOptions& options)
{
    const std::string& logo = options.mark.logo;
    // Having no logo is a success with a null pointer, unlike a logo that fails to load.
    if (logo.empty())
        return std::shared_ptr<const Logo>();
    if (!logo_ || logo_path_ != logo) {
        // Dropped before loading, so that a failed load is tried again rather than answered with
        // the former logo.
        logo_.reset();
        auto loaded = Logo::load_file(std::filesystem::path(logo));
        if (!loaded)
            return Error { "cannot use the logo " + logo + ": " + loaded.error() };
        logo_ = std::move(*loaded);
        logo_path_ = logo;
    }
    return logo_;
}

Result<PreviewRenderer::Ready> PreviewRenderer::ready_for(
    const std::filesystem::path& path, const BatchOptions& options)
{
    // The first failure ends the preparation; what was loaded before it stays for the next call.
    if (const Status loaded = load_picture(path); !loaded)
        return Error { loaded.error() };
    auto font = font_for(options);
    if (!font)
        return Error { font.error() };
    auto logo = logo_for(options);
    if (!logo)
        return Error { logo.error() };
    return Ready { *font, std::move(*logo) };
}

Result<PreviewFrame> PreviewRenderer::render(const std::filesystem::path& path, const BatchOptions& options, QSize box)
{
    auto ready = ready_for(path, options);
    if (!ready)
        return Error { ready.error() };

    PreviewFrame frame;
    frame.output = output_size(picture_.size(), options);
    // A 4000 × 3000 output in a 1000 × 900 box gives a target of 1000 × 750 and, further down, a
    // scale of 0.25.
    const QSize fitted
        = fitted_size(frame.output, { .width = std::max(1, box.width()), .height = std::max(1, box.height()) });
    frame.target = { .width = fitted.width(), .height = fitted.height() };
    // The copy is made from the picture as the engine's --resize makes it, once per size.
    if (copy_.isNull() || copy_target_.width != frame.target.width || copy_target_.height != frame.target.height) {
        // QImage shares its pixels until one side is written, so picture_ stays unscaled for the
        // next size.
        QImage copy = picture_;
        if (const Status fitted_copy = fit_picture(copy, frame.target); !fitted_copy)
            return Error { fitted_copy.error() };
        copy_ = std::move(copy);
        copy_target_ = frame.target;
    }
    frame.scale = double(copy_.width()) / frame.output.width();
    const BatchOptions scaled = scaled_options(options, frame.output, frame.scale);
    // The text's fields are filled in as for the written picture: its name, its size.
    const WatermarkRequest request
        = request_for_picture(recipe_for(scaled, ready->logo), path, frame.output, metadata_);
    auto stamped = stamp_watermark(copy_, *ready->font, request, {});
    if (!stamped)
        return Error { stamped.error() };
    frame.image = std::move(*stamped);
    return frame;
}

Result<QSize> PreviewRenderer::written_size(const std::filesystem::path& path, const BatchOptions& options)
{
    if (const Status loaded = load_picture(path); !loaded)
        return Error { loaded.error() };
    return output_size(picture_.size(), options);
}

Result<QImage> PreviewRenderer::render_spot(const std::filesystem::path& path, const BatchOptions& options, QRect spot)
{
    auto ready = ready_for(path, options);
    if (!ready)
        return Error { ready.error() };
    QImage output = picture_;
    if (const Status fitted = fit_picture(output, options.write.resize); !fitted)
        return Error { fitted.error() };
    spot = spot.intersected(output.rect());
    if (spot.isEmpty())
        return Error { "the spot lies outside the picture" };

    // Only the rows of the spot are stamped, as the engine stamps a band of the whole.
    const WatermarkRequest request
        = request_for_picture(recipe_for(options, ready->logo), path, output.size(), metadata_);
    // Prepared for the whole output, not the band, so the mark falls where it does in the written
    // picture.
    auto stamp = BandStamp::prepare(
        output.size(), *ready->font, request, estimated_width(request.text), {}, nullptr, { &output });
    if (!stamp)
        return Error { stamp.error() };
    // The band has the output's full width: for a spot of 800 × 600 at (1000, 500) in a 4000-wide
    // output it is 4000 × 600. Its row 0 is output row 500, which is why stamp() is given spot.y()
    // and the last copy starts at y 0.
    QImage band = output.copy(0, spot.y(), output.width(), spot.height());
    if (band.isNull())
        return Error { "not enough memory for the 100 % view" };
    if (const Status stamped = stamp->stamp(band, spot.y()); !stamped)
        return Error { stamped.error() };
    return band.copy(spot.x(), 0, spot.width(), spot.height());
}

} // namespace quillora
