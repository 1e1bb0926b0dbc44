#include "watermark/stamp.h"

#include "base/format.h"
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
        const auto ink = static_cast<std::uint8_t>(std::clamp(request.transparency, 0, 255));

        if (request.layout == Layout::Single) {
            const TextPosition position = single_position(width, height, estimate);
            if (trace_line) {
                trace_line("image size: " + format_pair(static_cast<long long>(width), static_cast<long long>(height)));
                trace_line("text pos: " + format_pair(position.x, position.y));
            }
            AlphaMask layer(width, height);
            draw_text(layer, font, request.text, position.x, position.y, font.ascender() + 4, ink);
            composite_over(picture, layer);
        } else {
            const TiledPattern pattern {
                .estimated_width = estimate, .font_size = request.font_size, .rotation = request.rotation
            };
            stamp_tiled(picture, font, request.text, pattern, ink);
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

} // namespace quillora
