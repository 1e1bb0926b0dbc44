/*
 * Turns a mark's style into concrete inks and renders one line of glyphs as a stack of coverage
 * planes. mark_inks settles colours, alphas and lengths; mark_layers then decides which layers
 * exist and in what order. Both layer_inks and style_line walk that list, which is what keeps
 * planes and inks matching by index.
 */
#include "watermark/styled_text.h"

#include "watermark/blur.h"
#include "watermark/color.h"

#include <algorithm>
#include <cstdlib>

namespace quillora {

namespace {

    Rgba with_alpha(Rgba color, std::uint8_t alpha)
    {
        color.a = alpha;
        return color;
    }

    // The union of two rasters' coverage, by maximum, on the box holding both.
    LineRaster united(const LineRaster& a, const LineRaster& b)
    {
        // An empty raster must not take part in the box: its default position would stretch the
        // result towards the origin.
        if (a.empty())
            return b;
        if (b.empty())
            return a;
        LineRaster out;
        // For example, a part at left 2 with width 5 and one at left 0 with width 9 give left 0
        // and width max(7, 9) - 0 = 9.
        out.left = std::min(a.left, b.left);
        out.top = std::min(a.top, b.top);
        out.width = std::max(a.left + a.width, b.left + b.width) - out.left;
        out.height = std::max(a.top + a.height, b.top + b.height) - out.top;
        out.coverage.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), 0);
        for (const LineRaster* part : { &a, &b })
            for (int r = 0; r < part->height; ++r) {
                const std::uint8_t* src = part->coverage.data() + static_cast<std::size_t>(r) * part->width;
                // out.left and out.top are the minima, so these offsets cannot be negative. With
                // part->top 3 and out.top 1, the part's row 0 lands in row 2.
                std::uint8_t* dst = out.coverage.data()
                    + static_cast<std::size_t>(r + part->top - out.top) * static_cast<std::size_t>(out.width)
                    + (part->left - out.left);
                for (int c = 0; c < part->width; ++c)
                    dst[c] = std::max(dst[c], src[c]);
            }
        return out;
    }

} // namespace

MarkInks mark_inks(const MarkStyle& style, int transparency, const Rgba& fill_color)
{
    MarkInks inks;
    inks.fill = with_alpha(fill_color, ink_alpha(fill_color, transparency));
    // A negative width counts as 0, which mark_layers and style_line both take as no outline.
    inks.outline_width = std::max(0, style.outline.width);
    inks.outline = with_alpha(style.outline.color, ink_alpha(style.outline.color, transparency));
    inks.shadow_on = style.shadow.on;
    inks.shadow = with_alpha(style.shadow.color, ink_alpha(style.shadow.color, transparency));
    inks.shadow_dx = style.shadow.dx;
    inks.shadow_dy = style.shadow.dy;
    inks.shadow_blur = std::max(0, style.shadow.blur);
    return inks;
}

int style_reach(const MarkInks& inks)
{
    // The larger shadow offset is applied to all sides alike, whatever its sign. An outline of 2
    // with a shadow at (3, -5) gives 3 + 5, plus the blur's own reach.
    int reach = inks.outline_width + 1;
    if (inks.shadow_on)
        reach += std::max(std::abs(inks.shadow_dx), std::abs(inks.shadow_dy)) + blur_reach(inks.shadow_blur);
    return reach;
}

std::vector<MarkLayer> mark_layers(const MarkInks& inks)
{
    std::vector<MarkLayer> layers;
    if (inks.shadow_on)
        layers.push_back({ LayerKind::Shadow, inks.shadow });
    if (inks.outline_width > 0)
        layers.push_back({ LayerKind::Outline, inks.outline });
    // The fill is added unconditionally, so the list is never empty.
    layers.push_back({ LayerKind::Fill, inks.fill });
    return layers;
}

std::vector<Rgba> layer_inks(const MarkInks& inks)
{
    std::vector<Rgba> out;
    for (const MarkLayer& layer : mark_layers(inks))
        out.push_back(layer.ink);
    return out;
}

// The shadow is moved by the dx and dy passed in, not by the offsets stored in inks, so the caller
// decides the final shift.
StyledLine style_line(
    Font& font, std::span<const ShapedGlyph> glyphs, const ClipRect& clip, const MarkInks& inks, int dx, int dy)
{
    StyledLine line;
    LineRaster fill = font.render_glyphs(glyphs, clip);
    LineRaster outline = inks.outline_width > 0 ? font.render_stroked(glyphs, clip, inks.outline_width) : LineRaster {};
    for (const MarkLayer& layer : mark_layers(inks)) {
        switch (layer.kind) {
        case LayerKind::Shadow: {
            // This case has to run before the other two, which move outline and fill away. It does
            // because mark_layers lists the shadow first; in another order the shadow would be
            // built from moved-from rasters. Without an outline, united returns the fill alone.
            LineRaster shadow = blurred(united(fill, outline), inks.shadow_blur);
            shadow.left += dx;
            shadow.top += dy;
            line.planes.push_back(std::move(shadow));
            break;
        }
        case LayerKind::Outline:
            line.planes.push_back(std::move(outline));
            break;
        case LayerKind::Fill:
            line.planes.push_back(std::move(fill));
            break;
        }
        line.inks.push_back(layer.ink);
    }
    return line;
}

} // namespace quillora
