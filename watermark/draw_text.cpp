#include "watermark/draw_text.h"

#include "watermark/lines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace quillora {

void paint_line(AlphaMask& layer, const LineRaster& line, int anchor_x, int anchor_y, std::uint8_t ink)
{
    if (line.empty())
        return;
    // The sums are taken in 64 bits, since an anchor plus an offset could overflow int.
    const std::int64_t left = std::int64_t(anchor_x) + line.left;
    const std::int64_t top = std::int64_t(anchor_y) + line.top;
    // Raster columns from c0 up to, not including, c1 fall inside the layer. With left = -2, a
    // raster 20 wide and a layer 10 wide, c0 is 2 and c1 is 12, so columns 2 to 11 land on pixels
    // 0 to 9. A raster wholly outside gives an empty range. Rows work the same way, which keeps
    // the indexing below in bounds.
    const int c0 = static_cast<int>(std::clamp<std::int64_t>(-left, 0, line.width));
    const int c1 = static_cast<int>(std::clamp<std::int64_t>(layer.width - left, 0, line.width));
    const int r0 = static_cast<int>(std::clamp<std::int64_t>(-top, 0, line.height));
    const int r1 = static_cast<int>(std::clamp<std::int64_t>(layer.height - top, 0, line.height));
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* src = line.coverage.data() + static_cast<std::size_t>(r) * std::size_t(line.width);
        const std::span<std::uint8_t> dst = layer.row(static_cast<int>(top + r));
        for (int c = c0; c < c1; ++c) {
            if (src[c] != 0) {
                std::uint8_t& d = dst[static_cast<std::size_t>(left + c)];
                // The pixel's present value is an input too, so overlapping lines build on what
                // earlier ones left.
                d = paint_coverage(d, ink, src[c]);
            }
        }
    }
}

namespace {

    // A fractional anchor goes to the nearest whole pixel, halves up (-0.5 → 0, 2.5 → 3). Pens are
    // whole pixels too, so a glyph's bitmap is the same wherever it is drawn and the cache holds.
    // Anchors beyond any layer (or not numbers) land far outside, where nothing is drawn.
    std::int64_t round_anchor(double v)
    {
        constexpr double kFar = double(std::int64_t(1) << 40);
        // NaN would pass through clamp unchanged, and casting it to an integer is undefined. The
        // 2^40 returned instead exceeds kFarAway, so callers drop it like any huge anchor.
        if (std::isnan(v))
            return std::int64_t(1) << 40;
        return static_cast<std::int64_t>(std::floor(std::clamp(v, -kFar, kFar) + 0.5));
    }

    // Farther than any line of text reaches, and still inside int.
    constexpr std::int64_t kFarAway = std::int64_t(1) << 30;

    // The layer as seen from a line anchored at (ax, ay), kept well inside int.
    ClipRect layer_clip(int width, int height, std::int64_t ax, std::int64_t ay)
    {
        const auto to_int
            = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN / 2, INT_MAX / 2)); };
        // Edges are relative to the anchor: a layer 100 wide with ax = 10 gives a clip from -10 to
        // 90. Stopping at half of int's range leaves draw_styled_text room to widen the clip by
        // its reach.
        return ClipRect { to_int(-ax), to_int(-ay), to_int(width - ax), to_int(height - ay) };
    }

    // The lines of the text as draw_text places them on a width × height layer: each one
    // rasterised within the layer and handed to paint(raster, anchor_x, anchor_y) in order.
    template <typename Paint>
    void for_each_line(
        int width, int height, Font& font, QStringView text, double x, double y, int line_pitch, const Paint& paint)
    {
        if (width <= 0 || height <= 0)
            return;
        const std::int64_t ax = round_anchor(x);
        const std::int64_t ay = round_anchor(y);
        // An anchor at or past the right edge ends the work before any shaping; a negative one
        // does not, as the line may still run into the layer. The kFarAway tests also keep the
        // casts to int below in range.
        if (ax >= width || std::abs(ax) > kFarAway || std::abs(ay) > kFarAway)
            return;

        // Repeated lines (the tiled block repeats one row) are shaped once.
        QStringView shaped_line;
        std::vector<ShapedGlyph> shaped;
        bool have_shaped = false;
        std::int64_t line_y = ay;
        for (const QStringView line : split_lines(text)) {
            // A blank line draws nothing but still moves the next one down by the pitch.
            if (!line.isEmpty() && std::abs(line_y) <= kFarAway) {
                if (!have_shaped || line != shaped_line) {
                    shaped = font.shape_line(line);
                    shaped_line = line;
                    have_shaped = true;
                }
                paint(font.render_glyphs(shaped, layer_clip(width, height, ax, line_y)), int(ax), int(line_y));
            }
            line_y += line_pitch;
        }
    }

} // namespace

void draw_text(AlphaMask& layer, Font& font, QStringView text, double x, double y, int line_pitch, std::uint8_t ink)
{
    for_each_line(layer.width, layer.height, font, text, x, y, line_pitch,
        [&](const LineRaster& raster, int ax, int ay) { paint_line(layer, raster, ax, ay, ink); });
}

TextBox text_extent(Font& font, QStringView text, int line_pitch)
{
    TextBox box;
    long long line_y = 0;
    for (const QStringView line : split_lines(text)) {
        if (!line.isEmpty()) {
            TextBox part = font.ink_box(font.shape_line(line));
            if (!part.empty()) {
                part.y0 += static_cast<int>(line_y);
                part.y1 += static_cast<int>(line_y);
                // The first inked line sets the box by itself; a union with the empty box would
                // count that box's corners as ink.
                box = box.empty() ? part
                                  : TextBox { std::min(box.x0, part.x0), std::min(box.y0, part.y0),
                                        std::max(box.x1, part.x1), std::max(box.y1, part.y1) };
            }
        }
        line_y += line_pitch;
    }
    return box;
}

TextBox styled_extent(const TextBox& box, const MarkInks& inks)
{
    // An empty box has to stop here, because growing it on both sides would make it look inked.
    if (box.empty() || inks.plain())
        return box;
    const int reach = style_reach(inks);
    return { box.x0 - reach, box.y0 - reach, box.x1 + reach, box.y1 + reach };
}

void draw_styled_text(
    std::span<AlphaMask> layers, Font& font, QStringView text, double x, double y, int line_pitch, const MarkInks& inks)
{
    if (layers.empty() || layers[0].width <= 0 || layers[0].height <= 0)
        return;
    if (inks.plain()) {
        draw_text(layers[0], font, text, x, y, line_pitch, inks.fill.a);
        return;
    }
    const std::int64_t ax = round_anchor(x);
    const std::int64_t ay = round_anchor(y);
    // Unlike plain text, an anchor past the right edge is not refused, as an outline can reach
    // back into the layer.
    if (std::abs(ax) > kFarAway || std::abs(ay) > kFarAway)
        return;
    const int reach = style_reach(inks);
    std::int64_t line_y = ay;
    for (const QStringView line : split_lines(text)) {
        if (!line.isEmpty() && std::abs(line_y) <= kFarAway) {
            ClipRect clip = layer_clip(layers[0].width, layers[0].height, ax, line_y);
            // Glyph parts just outside the layer can still throw outline or shadow into it, so the
            // clip grows by the reach: with a reach of 4, -10 to 90 becomes -14 to 94.
            clip = { clip.x0 - reach, clip.y0 - reach, clip.x1 + reach, clip.y1 + reach };
            const StyledLine styled
                = style_line(font, font.shape_line(line), clip, inks, inks.shadow_dx, inks.shadow_dy);
            // Plane k goes to layer k with its own ink's alpha; planes beyond the layers supplied
            // are not painted.
            for (std::size_t k = 0; k < styled.planes.size() && k < layers.size(); ++k)
                paint_line(layers[k], styled.planes[k], int(ax), int(line_y), styled.inks[k].a);
        }
        line_y += line_pitch;
    }
}

} // namespace quillora
