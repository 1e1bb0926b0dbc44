/*
 * Prepares a watermark once for a picture's size and then stamps it onto rows of pixels.
 * BandStamp::prepare sets the font size, resolves the style's lengths and hands one StampSetup to
 * the stamper that the request selects, which BandStamp keeps in a variant. stamp then sends each
 * band to that stamper without touching the font again. stamp_watermark is the whole-picture
 * route: it prepares from the source and treats the entire image as a single band starting at row
 * 0. Inside prepare, exceptions become error values, so callers test a Result.
 */
#include "watermark/stamp.h"

#include "base/picture_memory.h"
#include "watermark/color.h"
#include "watermark/estimate.h"
#include "watermark/placement.h"
#include "watermark/rgba_rows.h"
#include "watermark/row_stamp.h"
#include "watermark/single_layout.h"
#include "watermark/tiled_layout.h"

#include <QRect>

#include <exception>
#include <new>
#include <stdexcept>

namespace quillora {

namespace {

    Error out_of_memory(int width, int height) { return not_enough_memory(QSize(width, height)); }

    // An automatic colour is measured over the given area, so the picture must be at hand in full.
    // The throw below is caught in prepare and reaches the caller as an ordinary error.
    Rgba fill_color(const WatermarkRequest& request, PictureView view, QRect area)
    {
        if (!request.style.auto_color)
            return request.style.color;
        if (!view.whole)
            throw std::logic_error("the colour is chosen from the picture, which this road does not hold whole");
        return contrast_ink(mean_luma(*view.whole, area));
    }

} // namespace

Result<QImage> stamp_watermark(QImage source, Font& font, const WatermarkRequest& request, int estimate,
    const TraceFn& trace_line, StampNotes* notes)
{
    if (source.isNull())
        return Error { "There is no picture to stamp the watermark on." };
    // Read before source is moved from, because the out-of-memory message further down still needs
    // the size.
    const int width = source.width();
    const int height = source.height();
    // The view points at source only for the length of this call. Any colour must be chosen here,
    // while the pixels are still unstamped.
    auto stamp = BandStamp::prepare(source.size(), font, request, estimate, trace_line, notes, { &source });
    if (!stamp)
        return Error { stamp.error() };
    // The layouts convert to straight RGBA in their own pass over the pixels where they can.
    QImage picture = std::move(source);
    if (const Status stamped = stamp->stamp(picture, 0); !stamped)
        return Error { stamped.error() };
    if (picture.format() != QImage::Format_RGBA8888)
        picture = to_straight_rgba(std::move(picture));
    // Qt signals a failed image allocation with a null image rather than an exception, so it has
    // to be tested for here.
    if (picture.isNull())
        return out_of_memory(width, height);
    return picture;
}

Result<QImage> stamp_watermark(
    QImage source, Font& font, const WatermarkRequest& request, const TraceFn& trace_line, StampNotes* notes)
{
    return stamp_watermark(std::move(source), font, request, estimated_width(request.text), trace_line, notes);
}

// stamp calls stamp_rows on whichever alternative the variant holds, so a new stamper type belongs
// both here and in Stamper.
static_assert(RowStamp<TiledStamp> && RowStamp<SingleStamp> && RowStamp<MarkStamp>);

BandStamp::BandStamp(QSize size, Stamper stamper)
    : size_(size)
    , stamper_(std::move(stamper))
{
}

Result<BandStamp> BandStamp::prepare(QSize size, Font& font, const WatermarkRequest& request, int estimate,
    const TraceFn& trace_line, StampNotes* notes_out, PictureView view)
{
    if (size.isEmpty())
        return Error { "There is no picture to stamp the watermark on." };
    try {
        // Collected locally and copied out only at the end, so a failed prepare leaves the
        // caller's notes as they were.
        StampNotes notes;
        // A no-op for a font loaded at the request's size; after a shrink or a relative size it
        // puts the size back for this picture.
        resize_font(font,
            request.relative_size > 0
                ? relative_font_size(size.width(), size.height(), request.relative_size, request.relative_side)
                : request.font_size);
        WatermarkRequest resolved = request;
        resolved.style = resolved_lengths(request.style, font.pixel_size());
        // The stamper calls this once it knows which area its mark covers, since an automatic fill
        // depends on the pixels under it. The chosen fill is recorded in the notes on the way.
        const std::function<MarkInks(QRect)> inks_for = [&](QRect area) {
            notes.fill = fill_color(request, view, area);
            return mark_inks(resolved.style, resolved.transparency, notes.fill);
        };
        const StampSetup setup { size, font, resolved, estimate, inks_for, trace_line, notes };
        // A logo takes precedence over the layout: a request with both a logo and Layout::Single
        // gets a MarkStamp.
        BandStamp stamp(size,
            resolved.logo                           ? Stamper(MarkStamp::prepare(setup))
                : resolved.layout == Layout::Single ? Stamper(SingleStamp::prepare(setup))
                                                    : Stamper(TiledStamp::prepare(setup)));
        // Read after the stamper is built, because fitting the line may have shrunk the font
        // meanwhile.
        notes.font_size = font.pixel_size();
        if (notes_out)
            *notes_out = notes;
        return stamp;
    } catch (const std::bad_alloc&) {
        return out_of_memory(size.width(), size.height());
    } catch (const std::exception& failure) {
        return Error { std::string("The watermark could not be drawn: ") + failure.what() };
    }
}

Result<BandStamp> BandStamp::prepare(QSize size, Font& font, const WatermarkRequest& request, const TraceFn& trace_line)
{
    return prepare(size, font, request, estimated_width(request.text), trace_line);
}

Status BandStamp::stamp(QImage& band, int y0) const
{
    // A failed allocation is reported with the whole picture's size, not the band's.
    try {
        std::visit([&](const auto& stamper) { stamper.stamp_rows(band, y0); }, stamper_);
        return success();
    } catch (const std::bad_alloc&) {
        return out_of_memory(size_.width(), size_.height());
    }
}

} // namespace quillora
