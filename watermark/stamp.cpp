#include "watermark/stamp.h"

#include "base/format.h"
#include "base/parallel.h"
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
#include <vector>

namespace quillora {

namespace {

    Error out_of_memory(int width, int height)
    {
        return Error { "There is not enough memory to stamp the watermark on a picture of " + std::to_string(width)
            + " × " + std::to_string(height) + " pixels." };
    }

    // Shrinking stops here: smaller text is no longer a readable mark, and is clipped instead.
    constexpr int kSmallestShrunkSize = 8;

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
        const int asked = font.pixel_size();
        for (;;) {
            const TextBox box = styled_extent(text_extent(font, request.text, font.ascender() + 4), inks);
            if (placement.fit != Fit::Shrink || box.empty() || fits_inside(width, height, box, margin))
                return box;
            const int next = std::max(
                kSmallestShrunkSize, shrunk_size(font.pixel_size(), box, width - 2 * margin, height - 2 * margin));
            if (next >= font.pixel_size())
                return box;
            resize_font(font, next);
            notes.shrunk_from = asked;
        }
    }

    // The single line drawn into layers of the size of its box (cut to the picture), one per ink,
    // composited in ink order over the rows the box covers; every row ends straight RGBA.
    void stamp_single(QImage& picture, Font& font, const WatermarkRequest& request, double x, double y,
        const TextBox& extent, StampNotes& notes)
    {
        const int width = picture.width();
        const int height = picture.height();
        const int pitch = font.ascender() + 4;
        // Two pixels more on each side: the box is read from the outlines, the pixels from the bitmaps.
        constexpr int kSlack = 2;
        QRect area;
        if (!extent.empty() && std::isfinite(x) && std::isfinite(y) && std::abs(x) < 1e9 && std::abs(y) < 1e9) {
            const auto ax = static_cast<int>(std::floor(x + 0.5));
            const auto ay = static_cast<int>(std::floor(y + 0.5));
            area = QRect(QPoint(ax + extent.x0 - kSlack, ay + extent.y0 - kSlack),
                QPoint(ax + extent.x1 - 1 + kSlack, ay + extent.y1 - 1 + kSlack))
                       .intersected(picture.rect());
        }
        const Rgba fill = request.style.auto_color ? contrast_ink(mean_luma(picture, area)) : request.style.color;
        notes.fill = fill;
        const MarkInks inks = mark_inks(request.style, request.transparency, fill);

        std::vector<Rgba> order;
        if (inks.shadow_on)
            order.push_back(inks.shadow);
        if (inks.outline_width > 0)
            order.push_back(inks.outline);
        order.push_back(inks.fill);
        std::vector<AlphaMask> layers;
        if (!area.isEmpty()) {
            for (std::size_t k = 0; k < order.size(); ++k)
                layers.emplace_back(area.width(), area.height());
            draw_styled_text(layers, font, request.text, x - area.x(), y - area.y(), pitch, inks);
        }

        RgbaRows rows(picture);
        parallel_for(height, [&](int begin, int end) {
            for (int py = begin; py < end; ++py) {
                const std::span<std::uint8_t> row = rows.row(py);
                if (layers.empty() || py < area.top() || py > area.bottom())
                    continue;
                const std::span<std::uint8_t> part
                    = row.subspan(static_cast<std::size_t>(area.x()) * 4, static_cast<std::size_t>(area.width()) * 4);
                for (std::size_t k = 0; k < layers.size(); ++k)
                    composite_ink_row(part, layers[k].row(py - area.y()), order[k]);
            }
        });
        rows.finish();
        (void)width;
    }

} // namespace

Result<QImage> stamp_watermark(QImage source, Font& font, const WatermarkRequest& request, int estimate,
    const TraceFn& trace_line, StampNotes* notes_out)
{
    if (source.isNull())
        return Error { "There is no picture to stamp the watermark on." };
    const int width = source.width();
    const int height = source.height();
    try {
        // The layouts convert to straight RGBA in their own pass over the pixels where they can.
        QImage picture = std::move(source);
        StampNotes notes;
        int font_size = request.font_size;
        if (request.relative_size > 0)
            font_size = relative_font_size(width, height, request.relative_size);
        // A no-op for a font loaded at the request's size; after a shrink or a relative size it
        // puts the size back for this picture.
        resize_font(font, font_size);
        // The reach of outline and shadow, whatever the fill colour turns out to be.
        const MarkInks shape = mark_inks(request.style, request.transparency, request.style.color);

        if (request.layout == Layout::Single) {
            TextPosition position;
            TextBox extent;
            if (request.placement.anchor == Anchor::Default) {
                position = single_position(width, height, estimate);
                extent = styled_extent(text_extent(font, request.text, font.ascender() + 4), shape);
            } else {
                extent = fitted_extent(font, request, shape, width, height, notes);
                const Origin origin = anchored_origin(
                    width, height, extent, request.placement.anchor, margin_pixels(request.placement, width, height));
                position = { double(origin.x), double(origin.y) };
            }
            if (trace_line) {
                trace_line("image size: " + format_pair(static_cast<long long>(width), static_cast<long long>(height)));
                trace_line("text pos: " + format_pair(position.x, position.y));
            }
            stamp_single(picture, font, request, position.x, position.y, extent, notes);
        } else {
            const Rgba fill = request.style.auto_color ? contrast_ink(mean_luma(picture, {})) : request.style.color;
            notes.fill = fill;
            const MarkInks inks = mark_inks(request.style, request.transparency, fill);
            if (request.cover.on) {
                stamp_cover(picture, font, request.text, request.rotation, request.cover, inks);
            } else {
                const TiledPattern pattern {
                    .estimated_width = estimate, .font_size = font_size, .rotation = request.rotation
                };
                stamp_tiled(picture, font, request.text, pattern, inks);
            }
        }
        notes.font_size = font.pixel_size();
        if (notes_out)
            *notes_out = notes;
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

Result<QImage> stamp_watermark(
    QImage source, Font& font, const WatermarkRequest& request, const TraceFn& trace_line, StampNotes* notes)
{
    return stamp_watermark(std::move(source), font, request, estimated_width(request.text), trace_line, notes);
}

} // namespace quillora
