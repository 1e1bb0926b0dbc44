#include "watermark/single_layout.h"

#include "base/format.h"
#include "watermark/composite.h"
#include "watermark/draw_text.h"
#include "watermark/placement.h"
#include "watermark/rgba_rows.h"
#include "watermark/row_stamp.h"
#include "watermark/stamp.h"

#include <QRect>

#include <algorithm>
#include <cmath>

namespace quillora {

TextPosition single_position(int width, int height, int estimated_width)
{
    // Double products of the whole numbers: 109 × 0.6 is 65.39999999999999, not 65.4.
    TextPosition position { width * 0.6, height * 0.75 };
    // One correction, no clamping: a wide estimate may put x left of the picture.
    if (position.x + estimated_width > width)
        position.x -= estimated_width;
    return position;
}

void trace_single_place(
    const std::function<void(const std::string&)>& trace_line, QSize size, const TextPosition& position)
{
    if (!trace_line)
        return;
    trace_line(
        "image size: " + format_pair(static_cast<long long>(size.width()), static_cast<long long>(size.height())));
    trace_line("text pos: " + format_pair(position.x, position.y));
}

namespace {

    // The text's styled box, with the font made smaller until it fits when the placement shrinks.
    TextBox fitted_extent(const StampSetup& setup, const MarkInks& inks)
    {
        Font& font = setup.font;
        const WatermarkRequest& request = setup.request;
        const auto measure = [&] { return styled_extent(text_extent(font, request.text, line_pitch(font)), inks); };
        if (request.placement.fit != Fit::Shrink)
            return measure();
        const int width = setup.size.width();
        const int height = setup.size.height();
        const int asked = font.pixel_size();
        return shrink_to_fit(
            width, height, margin_pixels(request.placement, width, height), measure, [&](double factor) {
                if (!shrink_font(font, factor))
                    return false;
                setup.notes.shrunk_from = asked;
                return true;
            });
    }

    // Where the single line stands (traced for the window) and the box it inks from there.
    struct SinglePlace {
        TextPosition position;
        TextBox extent; // relative to the position, rounded as draw_text rounds it
    };

    SinglePlace single_place(const StampSetup& setup, const MarkInks& shape)
    {
        const int width = setup.size.width();
        const int height = setup.size.height();
        const Placement& placement = setup.request.placement;
        SinglePlace place;
        if (placement.anchor == Anchor::Default) {
            place.position = single_position(width, height, setup.estimate);
            place.extent = styled_extent(text_extent(setup.font, setup.request.text, line_pitch(setup.font)), shape);
        } else {
            place.extent = fitted_extent(setup, shape);
            const Origin origin = anchored_origin(
                width, height, place.extent, placement.anchor, margin_pixels(placement, width, height));
            place.position = { double(origin.x), double(origin.y) };
        }
        trace_single_place(setup.trace_line, setup.size, place.position);
        return place;
    }

    // The pixels the single line can touch: its box at its rounded anchor, cut to the picture.
    QRect single_area(QSize size, const SinglePlace& place)
    {
        const double x = place.position.x;
        const double y = place.position.y;
        if (place.extent.empty() || !std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9)
            return {};
        // Two pixels more on each side: the box is read from the outlines, the pixels from the bitmaps.
        constexpr int kSlack = 2;
        const auto ax = static_cast<int>(std::floor(x + 0.5));
        const auto ay = static_cast<int>(std::floor(y + 0.5));
        return QRect(QPoint(ax + place.extent.x0 - kSlack, ay + place.extent.y0 - kSlack),
            QPoint(ax + place.extent.x1 - 1 + kSlack, ay + place.extent.y1 - 1 + kSlack))
            .intersected(QRect(QPoint(0, 0), size));
    }

} // namespace

SingleStamp SingleStamp::prepare(const StampSetup& setup)
{
    const WatermarkRequest& request = setup.request;
    // The reach of outline and shadow, whatever the fill colour turns out to be.
    const MarkInks shape = mark_inks(request.style, request.transparency, request.style.color);
    const SinglePlace place = single_place(setup, shape);
    const QRect area = single_area(setup.size, place);
    const MarkInks inks = setup.inks_for(area);
    SingleStamp stamp;
    stamp.inks_ = layer_inks(inks);
    if (!area.isEmpty()) {
        stamp.left_ = area.x();
        stamp.top_ = area.y();
        stamp.layers_.assign(stamp.inks_.size(), AlphaMask(area.width(), area.height()));
        draw_styled_text(stamp.layers_, setup.font, request.text, place.position.x - area.x(),
            place.position.y - area.y(), line_pitch(setup.font), inks);
    }
    // Only the box is looked at, once: what the pass will put on the picture.
    bool paints = false;
    for (std::size_t k = 0; k < stamp.layers_.size() && !paints; ++k)
        if (stamp.inks_[k].a != 0)
            paints = std::any_of(
                stamp.layers_[k].alpha.begin(), stamp.layers_[k].alpha.end(), [](std::uint8_t a) { return a != 0; });
    if (!paints)
        setup.notes.draws_nothing = request.text.trimmed().isEmpty() ? "the text came out empty"
            : area.isEmpty()                                         ? "the text's place is outside the picture"
                                                                     : "no part of the text falls on the picture";
    return stamp;
}

void SingleStamp::stamp_rows(QImage& band, int y0) const
{
    constexpr int kRowsPerChunk = 8;
    stamp_band(band, kRowsPerChunk, [&](const RgbaRows& rows, int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::span<std::uint8_t> row = rows.row(y);
            if (layers_.empty())
                continue;
            const int in_layer = y0 + y - top_;
            if (in_layer < 0 || in_layer >= layers_[0].height)
                continue;
            const std::span<std::uint8_t> part
                = row.subspan(static_cast<std::size_t>(left_) * 4, static_cast<std::size_t>(layers_[0].width) * 4);
            for (std::size_t k = 0; k < layers_.size(); ++k)
                composite_ink_row(part, layers_[k].row(in_layer), inks_[k]);
        }
    });
}

} // namespace quillora
