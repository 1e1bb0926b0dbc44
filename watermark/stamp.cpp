#include "watermark/stamp.h"

#include "base/format.h"
#include "base/parallel.h"
#include "base/picture_memory.h"
#include "watermark/alpha_mask.h"
#include "watermark/composite.h"
#include "watermark/draw_text.h"
#include "watermark/estimate.h"
#include "watermark/rgba_rows.h"
#include "watermark/single_layout.h"
#include "watermark/tiled_layout.h"

#include <algorithm>
#include <exception>
#include <new>

namespace quillora {

namespace {

    Error out_of_memory(int width, int height) { return not_enough_memory(QSize(width, height)); }

    std::uint8_t ink_of(const WatermarkRequest& request)
    {
        return static_cast<std::uint8_t>(std::clamp(request.transparency, 0, 255));
    }

    // Where the single line stands, traced for the window.
    TextPosition traced_single_position(int width, int height, int estimate, const TraceFn& trace_line)
    {
        const TextPosition position = single_position(width, height, estimate);
        if (trace_line) {
            trace_line("image size: " + format_pair(static_cast<long long>(width), static_cast<long long>(height)));
            trace_line("text pos: " + format_pair(position.x, position.y));
        }
        return position;
    }

    TiledPattern tiled_pattern(const WatermarkRequest& request, int estimate)
    {
        return { .estimated_width = estimate, .font_size = request.font_size, .rotation = request.rotation };
    }

} // namespace

Result<QImage> stamp_watermark(
    QImage source, Font& font, const WatermarkRequest& request, int estimate, const TraceFn& trace_line)
{
    if (source.isNull())
        return Error { "There is no picture to stamp the watermark on." };
    const int width = source.width();
    const int height = source.height();
    try {
        // The layouts convert to straight RGBA in their own pass over the pixels where they can.
        QImage picture = std::move(source);
        const std::uint8_t ink = ink_of(request);

        if (request.layout == Layout::Single) {
            const TextPosition position = traced_single_position(width, height, estimate, trace_line);
            AlphaMask layer(width, height);
            draw_text(layer, font, request.text, position.x, position.y, font.ascender() + 4, ink);
            composite_over(picture, layer);
        } else {
            stamp_tiled(picture, font, request.text, tiled_pattern(request, estimate), ink);
        }
        if (picture.format() != QImage::Format_RGBA8888)
            picture = to_straight_rgba(std::move(picture));
        if (picture.isNull())
            return out_of_memory(width, height);
        return picture;
    } catch (const std::bad_alloc&) {
        return out_of_memory(width, height);
    } catch (const std::exception& failure) {
        return Error { std::string("The watermark could not be drawn: ") + failure.what() };
    }
}

Result<QImage> stamp_watermark(QImage source, Font& font, const WatermarkRequest& request, const TraceFn& trace_line)
{
    return stamp_watermark(std::move(source), font, request, estimated_width(request.text), trace_line);
}

Result<BandStamp> BandStamp::prepare(
    QSize size, Font& font, const WatermarkRequest& request, int estimate, const TraceFn& trace_line)
{
    if (size.isEmpty())
        return Error { "There is no picture to stamp the watermark on." };
    try {
        BandStamp stamp;
        stamp.size_ = size;
        const std::uint8_t ink = ink_of(request);
        if (request.layout == Layout::Single) {
            const TextPosition position = traced_single_position(size.width(), size.height(), estimate, trace_line);
            stamp.single_ = draw_text_window(
                size.width(), size.height(), font, request.text, position.x, position.y, font.ascender() + 4, ink);
        } else {
            stamp.tiled_.emplace(
                size.width(), size.height(), font, request.text, tiled_pattern(request, estimate), ink);
        }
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
    try {
        if (tiled_) {
            tiled_->stamp_rows(band, y0);
            return success();
        }
        RgbaRows rows(band);
        const AlphaMask& mask = single_.mask;
        parallel_for(band.height(), [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const std::span<std::uint8_t> row = rows.row(y);
                const int in_mask = y0 + y - single_.top;
                if (in_mask >= 0 && in_mask < mask.height)
                    composite_white_row(row.subspan(static_cast<std::size_t>(single_.left) * 4), mask.row(in_mask));
            }
        });
        rows.finish();
        return success();
    } catch (const std::bad_alloc&) {
        return out_of_memory(size_.width(), size_.height());
    }
}

} // namespace quillora
