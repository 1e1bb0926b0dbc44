/*
 * Turns a mark's relative measures into whole pixels and finds where its ink box stands in the
 * picture. Resolving lengths drops the percentages they came from, so a caller that shrinks the
 * text must resolve again from the unresolved style to scale them. Fitting is a loop of measuring
 * and stepping, in which shrink_font can serve as the step: it reports false once the size can go
 * no lower, and that ends the loop.
 */
#include "watermark/placement.h"

#include "base/settings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillora {

int relative_font_size(int width, int height, double percent, SizeSide of)
{
    // Not the window's slider: as large as the picture asks for, up to the side measured.
    const int side = of == SizeSide::Short ? std::min(width, height)
        : of == SizeSide::Long             ? std::max(width, height)
                                           : width;
    // 5 percent of a shorter side of 750 is 37.5, which becomes 38.
    const double size = std::floor(side * percent / 100.0 + 0.5);
    // The upper bound is raised to the lower one for a tiny picture, since std::clamp needs them
    // in order. Clamping comes before the cast, so a huge percentage cannot overflow int.
    return static_cast<int>(std::clamp(size, double(kFontSizeRange.low), double(std::max(kFontSizeRange.low, side))));
}

namespace {

    int share_pixels(double percent, int font_size)
    {
        // Rounds the magnitude and restores the sign after, so opposite offsets stay symmetric:
        // 2.5 percent of 100 gives 3, and -2.5 percent gives -3.
        const double pixels = std::floor(std::abs(percent) * font_size / 100.0 + 0.5);
        return static_cast<int>(percent < 0 ? -pixels : pixels);
    }

    void resolve(int& pixels, std::optional<double>& share, int font_size)
    {
        if (share)
            pixels = share_pixels(*share, font_size);
        share.reset();
    }

} // namespace

MarkStyle resolved_lengths(MarkStyle style, int font_size)
{
    // 1 percent of 20 pixels would round to 0, which draws no outline, hence the minimum.
    if (style.outline.width_share)
        style.outline.width = std::max(1, share_pixels(*style.outline.width_share, font_size));
    style.outline.width_share.reset();
    resolve(style.shadow.dx, style.shadow.dx_share, font_size);
    resolve(style.shadow.dy, style.shadow.dy_share, font_size);
    resolve(style.shadow.blur, style.shadow.blur_share, font_size);
    return style;
}

int margin_pixels(const Placement& placement, int width, int height)
{
    const double pixels
        = placement.margin_relative ? std::min(width, height) * placement.margin / 100.0 : placement.margin;
    // At most half the shorter side, so opposite margins cannot cross: 50 pixels on a 100 x 60
    // picture becomes 30.
    return static_cast<int>(std::clamp(std::floor(pixels + 0.5), 0.0, double(std::min(width, height)) / 2));
}

namespace {

    enum class Side { Start, Middle, End };

    Side horizontal(Anchor anchor)
    {
        switch (anchor) {
        case Anchor::TopLeft:
        case Anchor::Left:
        case Anchor::BottomLeft:
            return Side::Start;
        case Anchor::TopRight:
        case Anchor::Right:
        case Anchor::BottomRight:
            return Side::End;
        default:
            return Side::Middle;
        }
    }

    Side vertical(Anchor anchor)
    {
        switch (anchor) {
        case Anchor::TopLeft:
        case Anchor::Top:
        case Anchor::TopRight:
            return Side::Start;
        case Anchor::BottomLeft:
        case Anchor::Bottom:
        case Anchor::BottomRight:
            return Side::End;
        default:
            return Side::Middle;
        }
    }

    // The box's start on one axis of `length` pixels.
    int place(Side side, int length, int box_length, int margin)
    {
        switch (side) {
        case Side::Start:
            return margin;
        case Side::End:
            return length - margin - box_length;
        case Side::Middle:
            break;
        }
        // Floor division, so a box wider than the picture is centred the same way.
        const int room = length - box_length;
        // With a room of -3 this gives -2, where plain division would truncate to -1.
        return room >= 0 ? room / 2 : -((-room + 1) / 2);
    }

} // namespace

Origin anchored_origin(int width, int height, const TextBox& box, Anchor anchor, int margin)
{
    // The box is relative to the text's anchor, so its own start is taken off: a box starting at
    // -2 and placed at 10 puts the anchor at 12.
    return { place(horizontal(anchor), width, box.width(), margin) - box.x0,
        place(vertical(anchor), height, box.height(), margin) - box.y0 };
}

bool fits_inside(int width, int height, const TextBox& box, int margin)
{
    return box.width() <= width - 2 * margin && box.height() <= height - 2 * margin;
}

double fit_factor(int width, int height, const TextBox& box, int margin)
{
    return std::min(
        double(width - 2 * margin) / std::max(box.width(), 1), double(height - 2 * margin) / std::max(box.height(), 1));
}

int shrunk_size(int size, double factor, int least)
{
    // Taking at least one pixel off guarantees progress when the factor is close to 1. The result
    // can exceed size when size is already below least, which shrink_font treats as no step.
    return std::max(least, std::min(size - 1, static_cast<int>(std::floor(size * std::max(factor, 0.0)))));
}

void resize_font(Font& font, int size)
{
    if (const Status sized = font.set_pixel_size(size); !sized)
        throw std::runtime_error(sized.error());
}

bool shrink_font(Font& font, double factor)
{
    const int next = shrunk_size(font.pixel_size(), factor, kSmallestShrunkSize);
    if (next >= font.pixel_size())
        return false;
    resize_font(font, next);
    return true;
}

TextBox shrink_to_fit(int width, int height, int margin, const std::function<TextBox()>& measure,
    const std::function<bool(double factor)>& step)
{
    // Measured afresh after each step, because glyph boxes need not scale exactly with the font
    // size.
    for (;;) {
        const TextBox box = measure();
        if (box.empty() || fits_inside(width, height, box, margin) || !step(fit_factor(width, height, box, margin)))
            return box;
    }
}

} // namespace quillora
