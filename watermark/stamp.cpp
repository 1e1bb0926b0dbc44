/*
 * Puts a watermark on a picture in two steps. BandStamp::prepare sizes the font, picks the fill
 * colour and lays out one of three forms: a logo mark, a single line or a tiled pattern.
 * BandStamp::stamp then puts that form on a band of rows, told by y0 where the band lies in the
 * full picture. stamp_watermark runs both over a whole picture as one band starting at row 0.
 * Helpers report failure by throwing, which prepare turns into an Error.
 */
#include "watermark/stamp.h"

#include "base/format.h"
#include "base/parallel.h"
#include "base/picture_memory.h"
#include "watermark/alpha_mask.h"
#include "watermark/color.h"
#include "watermark/composite.h"
#include "watermark/draw_text.h"
#include "watermark/estimate.h"
#include "watermark/placement.h"
#include "watermark/rgba_rows.h"
#include "watermark/single_layout.h"
#include "watermark/tiled_layout.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>

namespace quillora {

namespace {

    Error out_of_memory(int width, int height) { return not_enough_memory(QSize(width, height)); }

    // Shrinking stops here: smaller text is no longer a readable mark, and is clipped instead.
    constexpr int kSmallestShrunkSize = 8;

    // Turns a failed Status into an exception, so that the layout helpers can return plain values;
    // prepare catches it.
    void resize_font(Font& font, int size)
    {
        if (const Status sized = font.set_pixel_size(size); !sized)
            throw std::runtime_error(sized.error());
    }

    // The text's styled box, with the font made smaller until it fits when the placement shrinks.
    TextBox fitted_extent(
        Font& font, const WatermarkRequest& request, const MarkInks& inks, int width, int height, StampNotes& notes)
    {
        const Placement& placement = request.placement;
        const int margin = margin_pixels(placement, width, height);
        // Kept from before the loop, so after several rounds the notes still name the size first
        // asked for.
        const int asked = font.pixel_size();
        for (;;) {
            // Measured afresh in each round, as both the outlines and the ascender change with the
            // size. Drawing is given the same ascender + 4, which keeps box and pixels in step.
            const TextBox box = styled_extent(text_extent(font, request.text, font.ascender() + 4), inks);
            if (placement.fit != Fit::Shrink || box.empty() || fits_inside(width, height, box, margin))
                return box;
            const int next = std::max(
                kSmallestShrunkSize, shrunk_size(font.pixel_size(), box, width - 2 * margin, height - 2 * margin));
            // Ends the loop when the size can no longer drop. At size 8 the next size is held at
            // 8, so the oversized box is returned as it is; a font that starts below 8 is never
            // enlarged.
            if (next >= font.pixel_size())
                return box;
            resize_font(font, next);
            notes.shrunk_from = asked;
        }
    }

    // Where the single line stands (traced for the window) and the box it inks from there.
    struct SinglePlace {
        TextPosition position;
        TextBox extent; // relative to the position, rounded as draw_text rounds it
    };

    SinglePlace single_place(QSize size, Font& font, const WatermarkRequest& request, const MarkInks& shape,
        int estimate, const TraceFn& trace_line, StampNotes& notes)
    {
        const int width = size.width();
        const int height = size.height();
        SinglePlace place;
        // The default place goes by the caller's estimated width and ignores the fit setting; only
        // the named anchors measure first and may shrink the font. The anchored branch must fit
        // before it anchors, since the origin depends on the final box.
        if (request.placement.anchor == Anchor::Default) {
            place.position = single_position(width, height, estimate);
            place.extent = styled_extent(text_extent(font, request.text, font.ascender() + 4), shape);
        } else {
            place.extent = fitted_extent(font, request, shape, width, height, notes);
            const Origin origin = anchored_origin(
                width, height, place.extent, request.placement.anchor, margin_pixels(request.placement, width, height));
            place.position = { double(origin.x), double(origin.y) };
        }
        if (trace_line) {
            trace_line("image size: " + format_pair(static_cast<long long>(width), static_cast<long long>(height)));
            trace_line("text pos: " + format_pair(place.position.x, place.position.y));
        }
        return place;
    }

    // The pixels the single line can touch: its box at its rounded anchor, cut to the picture.
    QRect single_area(QSize size, const SinglePlace& place)
    {
        const double x = place.position.x;
        const double y = place.position.y;
        // Converting a double beyond int's range is undefined, so such positions count as touching
        // nothing. The limit of 1e9 also leaves room to add the box's edges.
        if (place.extent.empty() || !std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9)
            return {};
        // Two pixels more on each side: the box is read from the outlines, the pixels from the bitmaps.
        constexpr int kSlack = 2;
        // Rounds to nearest with halves up, for negative values too: 65.4 gives 65, and -2.5 gives
        // -2.
        const auto ax = static_cast<int>(std::floor(x + 0.5));
        const auto ay = static_cast<int>(std::floor(y + 0.5));
        // QRect's two-point form includes its bottom right corner, hence the - 1 on the exclusive
        // x1 and y1. With ax = 100 and a box from 0 to 50, the columns are 98 to 151, 54 wide
        // before the cut.
        return QRect(QPoint(ax + place.extent.x0 - kSlack, ay + place.extent.y0 - kSlack),
            QPoint(ax + place.extent.x1 - 1 + kSlack, ay + place.extent.y1 - 1 + kSlack))
            .intersected(QRect(QPoint(0, 0), size));
    }

    Rgba fill_color(const WatermarkRequest& request, PictureView view, QRect area)
    {
        if (!request.style.auto_color)
            return request.style.color;
        // Choosing a colour needs the pixels of the whole picture, so a caller that prepares from
        // a size alone must give a fixed colour; otherwise prepare returns an Error.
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
    // Read before source is moved from, because the out-of-memory message needs them at the end.
    const int width = source.width();
    const int height = source.height();
    // The view points at source, so prepare has to read its pixels before the move below and
    // before any mark is drawn on them.
    auto stamp = BandStamp::prepare(source.size(), font, request, estimate, trace_line, notes, { &source });
    if (!stamp)
        return Error { stamp.error() };
    // The layouts convert to straight RGBA in their own pass over the pixels where they can.
    QImage picture = std::move(source);
    if (const Status stamped = stamp->stamp(picture, 0); !stamped)
        return Error { stamped.error() };
    // Catches a picture that the stamping pass left in another format. The conversion gives a null
    // picture when memory runs out, which is tested next.
    if (picture.format() != QImage::Format_RGBA8888)
        picture = to_straight_rgba(std::move(picture));
    if (picture.isNull())
        return out_of_memory(width, height);
    return picture;
}

Result<QImage> stamp_watermark(
    QImage source, Font& font, const WatermarkRequest& request, const TraceFn& trace_line, StampNotes* notes)
{
    return stamp_watermark(std::move(source), font, request, estimated_width(request.text), trace_line, notes);
}

// Does the work that is needed once per picture, whatever the number of bands. The font is left at
// the size used, and the caller's notes are written only on success.
Result<BandStamp> BandStamp::prepare(QSize size, Font& font, const WatermarkRequest& request, int estimate,
    const TraceFn& trace_line, StampNotes* notes_out, PictureView view)
{
    if (size.isEmpty())
        return Error { "There is no picture to stamp the watermark on." };
    try {
        BandStamp stamp;
        stamp.size_ = size;
        StampNotes notes;
        // A positive relative size wins over the fixed one: 5 percent of an 800 × 600 picture
        // gives 30 pixels.
        const int font_size = request.relative_size > 0
            ? relative_font_size(size.width(), size.height(), request.relative_size)
            : request.font_size;
        // A no-op for a font loaded at the request's size; after a shrink or a relative size it
        // puts the size back for this picture.
        resize_font(font, font_size);
        // The reach of outline and shadow, whatever the fill colour turns out to be.
        const MarkInks shape = mark_inks(request.style, request.transparency, request.style.color);

        if (request.logo) {
            stamp.mark_.emplace(MarkStamp::prepare(
                size, font, request,
                [&](QRect area) {
                    // The colour waits for the area handed to this callback, since an automatic
                    // colour depends on the pixels there.
                    notes.fill = fill_color(request, view, area);
                    return mark_inks(request.style, request.transparency, notes.fill);
                },
                trace_line, notes));
        } else if (request.layout == Layout::Single) {
            // The order matters: the place gives the area, the area gives the fill colour, and the
            // colour gives the final inks. Measuring therefore uses shape, made with the request's
            // own colour.
            const SinglePlace place = single_place(size, font, request, shape, estimate, trace_line, notes);
            const QRect area = single_area(size, place);
            notes.fill = fill_color(request, view, area);
            const MarkInks inks = mark_inks(request.style, request.transparency, notes.fill);
            SingleLayers& single = stamp.single_;
            // Inks go in from back to front, and stamp composites them in this order, so the fill
            // ends up on top of outline and shadow.
            if (inks.shadow_on)
                single.inks.push_back(inks.shadow);
            if (inks.outline_width > 0)
                single.inks.push_back(inks.outline);
            single.inks.push_back(inks.fill);
            // When the text lies wholly outside the picture no layers are made, and stamp then
            // only converts the rows.
            if (!area.isEmpty()) {
                single.left = area.x();
                single.top = area.y();
                single.layers.assign(single.inks.size(), AlphaMask(area.width(), area.height()));
                // The masks cover just the inked area, so the position is moved into their
                // coordinates. Whole pixels are subtracted, which keeps any fraction of the
                // position.
                draw_styled_text(single.layers, font, request.text, place.position.x - area.x(),
                    place.position.y - area.y(), font.ascender() + 4, inks);
            }
        } else {
            // An empty area is passed because the pattern is not tied to one place in the picture.
            notes.fill = fill_color(request, view, {});
            const MarkInks inks = mark_inks(request.style, request.transparency, notes.fill);
            if (request.cover.on) {
                stamp.tiled_.emplace(TiledStamp::covering(
                    size.width(), size.height(), font, request.text, request.rotation, request.cover, inks));
            } else {
                const TiledPattern pattern {
                    .estimated_width = estimate, .font_size = font_size, .rotation = request.rotation
                };
                stamp.tiled_.emplace(size.width(), size.height(), font, request.text, pattern, inks);
            }
        }
        // Read back from the font, as fitting may have made it smaller than font_size.
        notes.font_size = font.pixel_size();
        if (notes_out)
            *notes_out = notes;
        return stamp;
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler has to come first to give the
        // memory message.
        return out_of_memory(size.width(), size.height());
    } catch (const std::exception& failure) {
        return Error { std::string("The watermark could not be drawn: ") + failure.what() };
    }
}

Result<BandStamp> BandStamp::prepare(QSize size, Font& font, const WatermarkRequest& request, const TraceFn& trace_line)
{
    return prepare(size, font, request, estimated_width(request.text), trace_line);
}

// The band must be as wide as the size given to prepare, because the single line's columns are
// used without another check.
Status BandStamp::stamp(QImage& band, int y0) const
{
    try {
        if (tiled_) {
            tiled_->stamp_rows(band, y0);
            return success();
        }
        if (mark_) {
            mark_->stamp_rows(band, y0);
            return success();
        }
        RgbaRows rows(band);
        parallel_for(band.height(), [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                // Fetched even for rows without text, because this call is what converts the row
                // to RGBA; skipping it would leave the row in its old byte order.
                const std::span<std::uint8_t> row = rows.row(y);
                if (single_.layers.empty())
                    continue;
                // From band row to picture row to mask row: with y0 = 256, y = 10 and top = 260
                // the mask row is 6.
                const int in_layer = y0 + y - single_.top;
                if (in_layer < 0 || in_layer >= single_.layers[0].height)
                    continue;
                // The area was cut to the picture's edges in prepare, so this slice stays within
                // the row. All layers share one size, and the first speaks for them.
                const std::span<std::uint8_t> part = row.subspan(
                    static_cast<std::size_t>(single_.left) * 4, static_cast<std::size_t>(single_.layers[0].width) * 4);
                for (std::size_t k = 0; k < single_.layers.size(); ++k)
                    composite_ink_row(part, single_.layers[k].row(in_layer), single_.inks[k]);
            }
        });
        // Only after parallel_for has been through all rows may the picture be relabelled as
        // RGBA8888.
        rows.finish();
        return success();
    } catch (const std::bad_alloc&) {
        // Names the full picture's size, not the band's.
        return out_of_memory(size_.width(), size_.height());
    }
}

} // namespace quillora
