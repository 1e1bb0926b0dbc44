/*
 * Turns the lines of a tiled text into coverage rasters and works out the alpha of each layer row
 * without building the layer. The builders at the end shape and draw the lines into a TiledLines,
 * taking the drawing step as a callable so that plain and styled text share the same loops.
 * LayerRows then clips the rasters to the layer's width, lists which raster rows reach each layer
 * row, and paints each distinct list once. Throughout, coverage and alpha hold one byte per ink
 * for each pixel, so offsets counted in pixels are multiplied by the number of inks.
 */
#include "watermark/tiled_lines.h"

#include "watermark/lines.h"
#include "watermark/tiled_layout.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace quillora {

namespace {

    // The part of a raster inside the layer's width.
    struct Extent {
        // Half-open, [x0, x1). A kept extent has x1 of at least 1, so x1 == 0 alone marks an empty
        // one, and that is what the later steps test.
        int x0 = 0;
        int x1 = 0;
    };

    // A raster row that paints a layer row: (raster, row of it).
    using Cover = std::pair<int, int>;

    // Each raster's extent, empty for one that draws nothing inside the layer.
    std::vector<Extent> raster_extents(const TiledLines& lines, int layer_width)
    {
        std::vector<Extent> extents;
        for (const LineRaster& raster : lines.rasters) {
            // The right edge is summed in long long so that left + width cannot overflow before it
            // is cut to the layer. With left = -3, width = 10 and a layer 100 wide, the extent is
            // [0, 7).
            Extent extent { std::max(0, raster.left),
                static_cast<int>(
                    std::min<long long>(layer_width, static_cast<long long>(raster.left) + raster.width)) };
            // A raster wholly off the layer gives x1 <= x0, such as left = 120 on a layer 100
            // wide. It gets an empty extent rather than none, because pattern's numbers index both
            // rasters and extents.
            if (raster.empty() || extent.x1 <= extent.x0)
                extent = {};
            extents.push_back(extent);
        }
        return extents;
    }

    // For every layer row, the raster rows that paint it, in line order.
    std::vector<std::vector<Cover>> layer_covers(
        const TiledLines& lines, const std::vector<Extent>& extents, int rows, int line_pitch, int layer_height)
    {
        std::vector<std::vector<Cover>> covers(static_cast<std::size_t>(layer_height));
        // The highest top among the rasters that draw, needed to tell when no later line can reach
        // the layer. It stays INT_MAX when none draws, and every layer row is then left without
        // covers.
        int min_top = INT_MAX;
        for (std::size_t k = 0; k < extents.size(); ++k)
            if (extents[k].x1 != 0)
                min_top = std::min(min_top, lines.rasters[k].top);
        if (min_top == INT_MAX)
            return covers;
        const auto period = static_cast<long long>(lines.pattern.size());
        const long long line_count = rows * period;
        for (long long line = 0; line < line_count; ++line) {
            const long long anchor = line * line_pitch;
            // Anchors grow with the line number, so once even the highest raster would start below
            // the layer the rest can be skipped. Testing the anchor alone would stop too soon:
            // with a layer 100 high and min_top = -5, a line anchored at 104 still reaches row 99.
            if (anchor + min_top >= layer_height)
                break;
            const int which = lines.pattern[static_cast<std::size_t>(line % period)];
            if (which < 0 || extents[static_cast<std::size_t>(which)].x1 == 0)
                continue;
            const LineRaster& raster = lines.rasters[static_cast<std::size_t>(which)];
            for (int j = 0; j < raster.height; ++j) {
                const long long y = anchor + raster.top + j;
                if (y >= layer_height)
                    break;
                // Rows above the layer are passed over without stopping, since lower rows of the
                // same raster may still fall inside it.
                if (y >= 0)
                    covers[static_cast<std::size_t>(y)].emplace_back(which, j);
            }
        }
        return covers;
    }

    // One layer row painted by its covers in line order, on the columns they reach from x0;
    // returns x0.
    int paint_covers(const std::vector<Cover>& covers, const TiledLines& lines, const std::vector<Extent>& extents,
        std::vector<std::uint8_t>& alpha_out)
    {
        // covers must not be empty: x0 would stay INT_MAX and the buffer size below would be
        // meaningless. The constructor skips such rows before calling.
        const auto planes = lines.inks.size();
        int x0 = INT_MAX;
        int x1 = 0;
        for (const auto& [which, j] : covers) {
            x0 = std::min(x0, extents[static_cast<std::size_t>(which)].x0);
            x1 = std::max(x1, extents[static_cast<std::size_t>(which)].x1);
        }
        // The buffer spans the union of the extents and starts at zero, so columns between or
        // beside the covering rasters stay unpainted.
        alpha_out.assign(static_cast<std::size_t>(x1 - x0) * planes, 0);
        for (const auto& [which, j] : covers) {
            const LineRaster& raster = lines.rasters[static_cast<std::size_t>(which)];
            const Extent extent = extents[static_cast<std::size_t>(which)];
            // Skips to raster row j and past the columns cut off at the layer's left edge: with
            // left = -3 and x0 = 0, reading starts three pixels in.
            const std::uint8_t* cover = raster.coverage.data()
                + (static_cast<std::size_t>(j) * static_cast<std::size_t>(raster.width)
                      + static_cast<std::size_t>(extent.x0 - raster.left))
                    * planes;
            std::uint8_t* alpha = alpha_out.data() + (extent.x0 - x0) * planes;
            const auto count = static_cast<std::size_t>(extent.x1 - extent.x0) * planes;
            if (planes == 1) {
                const std::uint8_t ink = lines.inks[0].a;
                for (std::size_t x = 0; x < count; ++x)
                    alpha[x] = paint_coverage(alpha[x], ink, cover[x]);
            } else {
                // Both pointers start at ink 0 of a pixel, so x % planes names the ink of each
                // byte. Each ink builds up its own alpha here; the inks are not blended with one
                // another.
                for (std::size_t x = 0; x < count; ++x)
                    alpha[x] = paint_coverage(alpha[x], lines.inks[x % planes].a, cover[x]);
            }
        }
        return x0;
    }

} // namespace

// A buffer can exist and still be all zero, where the glyphs have no coverage in that raster row,
// so the bytes themselves are checked. With no buffers the answer is false.
bool LayerRows::paints() const
{
    return std::any_of(buffers_.begin(), buffers_.end(), [](const Buffer& buffer) {
        return std::any_of(buffer.alpha.begin(), buffer.alpha.end(), [](std::uint8_t a) { return a != 0; });
    });
}

// Every span starts out null with width 0, which is how an unpainted row reads, so the early
// return leaves a valid blank layer. An empty ink list also ends there, which keeps planes above 0
// for the division at the end.
LayerRows::LayerRows(const TiledLines& lines, int rows, int line_pitch, int layer_width, int layer_height)
    : rows_(static_cast<std::size_t>(layer_height))
{
    const auto planes = lines.inks.size();
    const bool any_ink = std::any_of(lines.inks.begin(), lines.inks.end(), [](const Rgba& ink) { return ink.a != 0; });
    if (rows <= 0 || lines.pattern.empty() || !any_ink)
        return;
    const std::vector<Extent> extents = raster_extents(lines, layer_width);
    std::vector<std::vector<Cover>> covers = layer_covers(lines, extents, rows, line_pitch, layer_height);

    // Equal combinations share one buffer.
    std::map<std::vector<Cover>, std::size_t> built;
    // Index into buffers_ for each layer row, SIZE_MAX where nothing paints it.
    std::vector<std::size_t> use(static_cast<std::size_t>(layer_height), SIZE_MAX);
    for (std::size_t y = 0; y < covers.size(); ++y) {
        if (covers[y].empty())
            continue;
        // buffers_.size() is the index a new buffer will get; a known combination keeps its old
        // one. With the pattern {0, -1}, a pitch of 20 and a raster top of 2, layer rows 45 and 85
        // both have raster row 3 as their cover and share a buffer.
        auto [at, fresh] = built.try_emplace(covers[y], buffers_.size());
        if (fresh) {
            Buffer buffer;
            buffer.x0 = paint_covers(covers[y], lines, extents, buffer.alpha);
            buffers_.push_back(std::move(buffer));
        }
        use[y] = at->second;
        // Frees the row's list as soon as it is used; clear() would keep its memory until the end.
        std::vector<Cover>().swap(covers[y]);
    }
    // Spans point into the buffers, so they are taken only once buffers_ has stopped growing.
    // Their width is in pixels, hence the division by the number of inks.
    for (std::size_t y = 0; y < use.size(); ++y)
        if (use[y] != SIZE_MAX) {
            const Buffer& buffer = buffers_[use[y]];
            rows_[y] = { buffer.alpha.data(), buffer.x0, static_cast<int>(buffer.alpha.size() / planes) };
        }
}

namespace {

    // A styled line's layers on one box, their coverage interleaved.
    LineRaster interleaved(const StyledLine& styled)
    {
        const std::size_t planes = styled.planes.size();
        LineRaster out;
        // The common box is the union of the non-empty planes: one at left 2 and one at left 5,
        // both 10 wide, give left 2 and width 13. x1 still at INT_MIN means that no plane draws.
        int x1 = INT_MIN;
        int y1 = INT_MIN;
        out.left = INT_MAX;
        out.top = INT_MAX;
        for (const LineRaster& plane : styled.planes) {
            if (plane.empty())
                continue;
            out.left = std::min(out.left, plane.left);
            out.top = std::min(out.top, plane.top);
            x1 = std::max(x1, plane.left + plane.width);
            y1 = std::max(y1, plane.top + plane.height);
        }
        if (x1 == INT_MIN)
            return {};
        out.width = x1 - out.left;
        out.height = y1 - out.top;
        out.coverage.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * planes, 0);
        for (std::size_t k = 0; k < planes; ++k) {
            const LineRaster& plane = styled.planes[k];
            for (int r = 0; r < plane.height; ++r)
                for (int c = 0; c < plane.width; ++c) {
                    // The pixel's place in the common box; where a plane does not reach, its bytes
                    // keep the zero they were filled with.
                    const std::size_t at = static_cast<std::size_t>(r + plane.top - out.top) * std::size_t(out.width)
                        + static_cast<std::size_t>(c + plane.left - out.left);
                    out.coverage[at * planes + k]
                        = plane.coverage[static_cast<std::size_t>(r) * std::size_t(plane.width) + std::size_t(c)];
                }
        }
        return out;
    }

    // The lines of one grid row (normally one), each distinct line rasterised once by render,
    // then the empty line that follows every row.
    template <typename Render> TiledLines distinct_lines(const QString& row, const Render& render)
    {
        TiledLines lines;
        std::vector<QStringView> distinct;
        for (const QStringView line : split_lines(row)) {
            // The place in distinct is also the raster's index, as each new line adds one entry to
            // both. Lines a, b, a give the pattern 0, 1, 0, -1 with two rasters; the views in
            // distinct point into row.
            int which = -1;
            if (!line.isEmpty()) {
                const auto known = std::find(distinct.begin(), distinct.end(), line);
                which = static_cast<int>(known - distinct.begin());
                if (known == distinct.end()) {
                    distinct.push_back(line);
                    lines.rasters.push_back(render(line, lines));
                }
            }
            lines.pattern.push_back(which);
        }
        lines.pattern.push_back(-1);
        return lines;
    }

    // One line's glyphs with outline and shadow, their inks interleaved; lines takes the inks.
    LineRaster styled_raster(Font& font, std::span<const ShapedGlyph> glyphs, const ClipRect& clip,
        const MarkInks& inks, Offset shadow, TiledLines& lines)
    {
        const StyledLine styled = style_line(font, glyphs, clip, inks, shadow.dx, shadow.dy);
        // One ink list serves all the rasters, so each styled line must yield the same number of
        // planes in the same order.
        lines.inks = styled.inks;
        return interleaved(styled);
    }

    // The pen advance of a line and the blank after it: where the next copy's first glyph stands.
    int copy_advance(Font& font, QStringView line)
    {
        // Measured by shaping two copies together, so the distance includes the blank and any
        // spacing around it. For a line of 3 characters the blank is character 3, and the second
        // copy starts at cluster 4.
        const std::vector<ShapedGlyph> two = font.shape_line(tiled_row_text(line, 2));
        const auto second = static_cast<std::uint32_t>(line.size() + 1);
        const auto next
            = std::find_if(two.begin(), two.end(), [&](const ShapedGlyph& glyph) { return glyph.cluster == second; });
        if (next != two.end() && next->x > two.front().x)
            return next->x - two.front().x;
        // Reached when no glyph starts the second copy or it does not stand to the right of the
        // first glyph. The ink's right edge plus a quarter of the font size stands in: 40 and a
        // size of 24 give 46.
        const TextBox box = font.ink_box(font.shape_line(line));
        return std::max(1, box.x1 + font.pixel_size() / 4);
    }

    // The stacked copies, `advance` apart (the widest line's copy advance), each line's row drawn
    // by render.
    template <typename Render>
    TiledLines stack_copies(Font& font, QStringView text, int layer_width, const Render& render)
    {
        const std::vector<QStringView> lines = split_lines(text);
        // Starting at 1 keeps the division below defined even when every line is empty.
        int advance = 1;
        for (const QStringView line : lines)
            if (!line.isEmpty())
                advance = std::max(advance, copy_advance(font, line));
        // Enough copies to start one in every advance of the layer: a width of 1000 and an advance
        // of 300 give 4, at 0, 300, 600 and 900.
        const int copies = layer_width / advance + 1;
        TiledLines out;
        for (const QStringView line : lines) {
            if (line.isEmpty()) {
                out.pattern.push_back(-1);
                continue;
            }
            const std::vector<ShapedGlyph> one = font.shape_line(line);
            std::vector<ShapedGlyph> row;
            row.reserve(one.size() * static_cast<std::size_t>(copies));
            for (int copy = 0; copy < copies; ++copy)
                for (ShapedGlyph glyph : one) {
                    // glyph is a copy, so each shift is made from the line's own positions and
                    // does not add up from copy to copy.
                    glyph.x += copy * advance;
                    row.push_back(glyph);
                }
            // The index is taken before the raster is added. Unlike distinct_lines, a repeated
            // line gets a raster of its own here.
            out.pattern.push_back(static_cast<int>(out.rasters.size()));
            out.rasters.push_back(render(row, out));
        }
        out.pattern.push_back(-1);
        return out;
    }

} // namespace

// The callable leaves the ink list alone, so the result keeps its default single ink and one byte
// of coverage per pixel.
TiledLines row_lines(Font& font, const QString& row, const ClipRect& clip)
{
    return distinct_lines(row, [&](QStringView line, TiledLines&) { return font.render_line(line, clip); });
}

TiledLines styled_row_lines(Font& font, const QString& row, const ClipRect& clip, const MarkInks& inks, Offset shadow)
{
    return distinct_lines(row, [&](QStringView line, TiledLines& lines) {
        return styled_raster(font, font.shape_line(line), clip, inks, shadow, lines);
    });
}

TiledLines stacked_lines(Font& font, QStringView text, int layer_width, const ClipRect& clip)
{
    return stack_copies(font, text, layer_width,
        [&](std::span<const ShapedGlyph> glyphs, TiledLines&) { return font.render_glyphs(glyphs, clip); });
}

TiledLines styled_stacked_lines(
    Font& font, QStringView text, int layer_width, const ClipRect& clip, const MarkInks& inks, Offset shadow)
{
    return stack_copies(font, text, layer_width, [&](std::span<const ShapedGlyph> glyphs, TiledLines& out) {
        return styled_raster(font, glyphs, clip, inks, shadow, out);
    });
}

// block must hold at least one mask, the first of which sets the height for all, and advance must
// be above 0 for the loop to move along the row.
LineRaster pasted_row(const std::vector<AlphaMask>& block, int width, int advance, int shift)
{
    const std::size_t planes = block.size();
    LineRaster row;
    row.width = width;
    row.height = block[0].height;
    row.coverage.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(row.height) * planes, 0);
    for (long long at = shift; at < width; at += advance)
        for (std::size_t k = 0; k < planes; ++k)
            for (int r = 0; r < row.height; ++r) {
                const std::span<const std::uint8_t> src = block[k].row(r);
                // A negative shift cuts the first copy: with shift = -30 and a block 50 wide, its
                // columns 30 to 49 land at 0 to 19.
                for (int c = std::max(0, int(-at)); c < block[k].width && at + c < width; ++c) {
                    std::uint8_t& d = row.coverage[(static_cast<std::size_t>(r) * std::size_t(width)
                                                       + static_cast<std::size_t>(at + c))
                            * planes
                        + k];
                    // Where copies overlap the larger coverage wins, so pasting order does not
                    // matter and the sum cannot overflow a byte.
                    d = std::max(d, src[static_cast<std::size_t>(c)]);
                }
            }
    return row;
}

} // namespace quillora
