/*
 * Draws the logo and the text beside it into one block of straight RGBA pixels, then composites
 * that block onto picture rows, once or repeated over a turned grid. MarkStamp::prepare bounds the
 * logo's height and lets single or tiled measure, place and draw the block; the rows are stamped
 * afterwards and only read it. mark_geometry and draw_mark form a pair: both need the same font
 * size, logo size and reach of outline and shadow, or the drawing no longer fits the block
 * measured for it. Whether turn_ is set tells stamp_row which of the two layouts it has.
 */
#include "watermark/logo_mark.h"

#include "base/format.h"
#include "base/parallel.h"
#include "watermark/alpha_mask.h"
#include "watermark/composite.h"
#include "watermark/draw_text.h"
#include "watermark/lines.h"
#include "watermark/logo.h"
#include "watermark/placement.h"
#include "watermark/rgba_rows.h"
#include "watermark/row_stamp.h"
#include "watermark/single_layout.h"
#include "watermark/stamp.h"
#include "watermark/tiled_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace quillora {

namespace {

    // Half of v rounded down for negatives too: -3 gives -2, where plain division would give -1.
    int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

    // A logo no side of which is longer than the picture's longer side: a larger one is never
    // seen whole, and its pixels would cost more than the picture's.
    int held_logo_height(const Logo& logo, int height, QSize picture)
    {
        const int most = std::max(picture.width(), picture.height());
        height = std::min(height, most);
        // Each round lowers the height, so the loop ends, at 1 at the latest. With a logo four
        // times as wide as high on a 1000 x 500 picture, height 600 would be 2400 wide; 600 * 1000
        // / 2400 gives 250, which is 1000 wide and fits.
        while (height > 1 && logo.width_at(height) > most)
            height = std::max(1, static_cast<int>(height * double(most) / logo.width_at(height)));
        return std::max(1, height);
    }

    QImage rendered_logo(const Logo& logo, int height)
    {
        auto pixels = logo.render(height);
        if (!pixels)
            throw std::bad_alloc(); // its only failure
        return std::move(*pixels);
    }

} // namespace

// Measures in coordinates whose origin is the logo's top left corner, then moves everything so
// that the block holding both parts starts at 0, 0.
MarkGeometry mark_geometry(Font& font, QStringView text, const MarkInks& inks, QSize logo)
{
    MarkGeometry geometry;
    geometry.logo = logo;
    const int pitch = line_pitch(font);
    const TextBox box = text.isEmpty() ? TextBox {} : styled_extent(text_extent(font, text, pitch), inks);
    // Text that leaves no box, empty text among it, makes the block exactly the logo.
    if (box.empty()) {
        geometry.width = logo.width();
        geometry.height = logo.height();
        return geometry;
    }
    geometry.has_text = true;
    // The text's lines from the first ascender line to the last descender line; the logo's middle
    // on theirs, halves up.
    const int lines = static_cast<int>(split_lines(text).size());
    const int text_span = (lines - 1) * pitch + font.ascender() + font.descender();
    // The gap between logo and text is half the font size, rounded up: 13 pixels at size 25.
    const int text_x = logo.width() + (font.pixel_size() + 1) / 2;
    // The added 1 turns rounding down into halves up. A logo 40 high and a text span of 25 give 16
    // / 2 = 8 for the exact 7.5; a logo 10 high gives -14 / 2 = -7, so the text starts above the
    // logo.
    const int text_y = floor_half(logo.height() - text_span + 1);
    // The block is the union of both boxes. With text_y -7, a logo 10 high and a text box from 0
    // to 25, y0 is -7 and y1 is 18: the block is 25 high, the logo sits at 7 and the text at 0.
    const int x0 = std::min(0, text_x + box.x0);
    const int y0 = std::min(0, text_y + box.y0);
    const int x1 = std::max(logo.width(), text_x + box.x1);
    const int y1 = std::max(logo.height(), text_y + box.y1);
    geometry.width = x1 - x0;
    geometry.height = y1 - y0;
    geometry.logo_x = -x0;
    geometry.logo_y = -y0;
    geometry.text_x = text_x - x0;
    geometry.text_y = text_y - y0;
    return geometry;
}

MarkBlock draw_mark(Font& font, QStringView text, const MarkInks& inks, const QImage& logo_pixels, int transparency,
    const MarkGeometry& geometry)
{
    MarkBlock block;
    block.width = geometry.width;
    block.height = geometry.height;
    // Zero alpha everywhere, so what neither logo nor text covers stays clear.
    block.rgba.assign(static_cast<std::size_t>(block.width) * static_cast<std::size_t>(block.height) * 4, 0);
    // The logo onto the empty block: its own colour, its alpha times the transparency.
    const int logo_width = std::min(logo_pixels.width(), block.width - geometry.logo_x);
    const int logo_height = std::min(logo_pixels.height(), block.height - geometry.logo_y);
    for (int y = 0; y < logo_height; ++y) {
        const uchar* from = logo_pixels.constScanLine(y);
        std::uint8_t* to = block.rgba.data()
            + (static_cast<std::size_t>(geometry.logo_y + y) * std::size_t(block.width) + std::size_t(geometry.logo_x))
                * 4;
        for (int x = 0; x < logo_width; ++x, from += 4, to += 4) {
            // Here transparency works as opacity out of 255: 255 keeps the logo's alpha, 0 removes
            // it. The 127 rounds to nearest: alpha 200 at 128 gives 25727 / 255 = 100.
            const unsigned alpha = (unsigned(from[3]) * unsigned(transparency) + 127) / 255;
            if (alpha == 0)
                continue;
            // The colour is copied unscaled because the block is straight, not premultiplied; this
            // counts on logo_pixels being RGBA8888.
            std::memcpy(to, from, 3);
            to[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    if (!geometry.has_text)
        return block;
    // The text's layers over it, in mark_layers' order, each in its ink.
    const std::vector<Rgba> layer_colors = layer_inks(inks);
    std::vector<AlphaMask> layers(layer_colors.size(), AlphaMask(block.width, block.height));
    draw_styled_text(layers, font, text, geometry.text_x, geometry.text_y, line_pitch(font), inks);
    for (int y = 0; y < block.height; ++y) {
        const std::span<std::uint8_t> row(
            block.rgba.data() + static_cast<std::size_t>(y) * std::size_t(block.width) * 4,
            std::size_t(block.width) * 4);
        // Later layers land on earlier ones, and all of them on the logo where a shadow or outline
        // reaches over it.
        for (std::size_t k = 0; k < layers.size(); ++k)
            composite_ink_row(row, layers[k].row(y), layer_colors[k]);
    }
    return block;
}

MarkStamp MarkStamp::prepare(const StampSetup& setup)
{
    const WatermarkRequest& request = setup.request;
    const int logo_size = held_logo_height(
        *request.logo, logo_height(request.logo_size, setup.size, setup.font.pixel_size()), setup.size);
    MarkStamp stamp = request.layout == Layout::Single ? single(setup, logo_size) : tiled(setup, logo_size);
    bool paints = false;
    // Looks at alpha bytes only and stops at the first that is not zero. A single mark wholly off
    // the picture has an empty block and gets the note too.
    for (std::size_t i = 3; i < stamp.block_.rgba.size() && !paints; i += 4)
        paints = stamp.block_.rgba[i] != 0;
    if (!paints)
        setup.notes.draws_nothing = "the mark (logo and text) came out empty at this size";
    return stamp;
}

MarkStamp MarkStamp::single(const StampSetup& setup, int logo_size)
{
    const WatermarkRequest& request = setup.request;
    // The reach of outline and shadow, whatever the fill colour turns out to be.
    const MarkInks shape = mark_inks(request.style, request.transparency, request.style.color);
    const Logo& logo = *request.logo;
    Font& font = setup.font;
    const int width = setup.size.width();
    const int height = setup.size.height();
    // Reads the font and logo_size as they are at the call, so it must run again after either
    // changes.
    const auto geometry_now
        = [&] { return mark_geometry(font, request.text, shape, QSize(logo.width_at(logo_size), logo_size)); };
    MarkGeometry geometry = geometry_now();
    const Placement& placement = request.placement;
    const bool named = placement.anchor != Anchor::Default;
    const int margin = named ? margin_pixels(placement, width, height) : 0;
    if (named && placement.fit == Fit::Shrink) {
        // Shrinking lowers the logo and the text together, the text no further than the single
        // line alone; the logo shrinks on.
        const int asked = font.pixel_size();
        // Returns the current geometry, which is why the step below measures anew before it
        // reports success.
        const auto measure = [&] { return TextBox { 0, 0, geometry.width, geometry.height }; };
        shrink_to_fit(width, height, margin, measure, [&](double factor) {
            // Written as a negation so that NaN is refused along with zero and negatives.
            if (!(factor > 0))
                return false;
            const int next_logo = shrunk_size(logo_size, factor, 1);
            const bool smaller_text = geometry.has_text && shrink_font(font, factor);
            // When neither part can get smaller, false reports that there is no progress to make.
            if (!smaller_text && next_logo >= logo_size)
                return false;
            // The size from before the first step, so several steps still report the size asked
            // for.
            if (smaller_text)
                setup.notes.shrunk_from = asked;
            logo_size = next_logo;
            geometry = geometry_now();
            return true;
        });
    }
    TextPosition position;
    if (named) {
        const Origin origin = anchored_origin(
            width, height, TextBox { 0, 0, geometry.width, geometry.height }, placement.anchor, margin);
        position = { double(origin.x), double(origin.y) };
    } else {
        position = single_position(width, height, geometry.width);
    }
    trace_single_place(setup.trace_line, setup.size, position);
    MarkStamp stamp;
    stamp.width_ = width;
    // Halves go up on both sides of zero: -2.5 becomes -2, where lround would give -3.
    stamp.left_ = static_cast<int>(std::floor(position.x + 0.5));
    stamp.top_ = static_cast<int>(std::floor(position.y + 0.5));
    const QRect area
        = QRect(stamp.left_, stamp.top_, geometry.width, geometry.height).intersected(QRect(QPoint(), setup.size));
    // The inks depend on the area covered, so they can be had only once size and position are
    // settled.
    const MarkInks inks = setup.inks_for(area);
    // The logo is rendered after all shrinking, hence once, and not at all when the mark misses
    // the picture.
    if (!area.isEmpty())
        stamp.block_
            = draw_mark(font, request.text, inks, rendered_logo(logo, logo_size), request.transparency, geometry);
    return stamp;
}

MarkStamp MarkStamp::tiled(const StampSetup& setup, int logo_size)
{
    const WatermarkRequest& request = setup.request;
    const Logo& logo = *request.logo;
    Font& font = setup.font;
    const int width = setup.size.width();
    const int height = setup.size.height();
    const QSize logo_box(logo.width_at(logo_size), logo_size);
    const MarkInks inks = setup.inks_for(QRect(QPoint(), setup.size));
    // The shadow falls by its offset on the picture, so on the layer it is turned back.
    MarkInks turned = inks;
    const Offset shadow = turned_offset(request.rotation, inks.shadow_dx, inks.shadow_dy);
    turned.shadow_dx = shadow.dx;
    turned.shadow_dy = shadow.dy;
    // Measured with the turned shadow, the one draw_mark gets below, since its reach to each side
    // differs from the unturned one.
    const MarkGeometry geometry = mark_geometry(font, request.text, turned, logo_box);
    const CoverPattern spacing = request.cover.on ? request.cover : CoverPattern {};
    // The grid is spaced by the whole block, logo included, as if it were the text's box.
    const CoverGrid grid = cover_grid(width, height, request.rotation,
        TextBox { 0, 0, geometry.width, geometry.height }, font.ascender() + font.descender(), spacing);
    MarkStamp stamp;
    stamp.width_ = width;
    stamp.advance_ = grid.advance;
    stamp.row_step_ = grid.row_step;
    if (request.cover.on)
        stamp.turn_.emplace(request.rotation, width, height, grid.layer_width, grid.layer_height);
    else
        stamp.turn_.emplace(request.rotation, width, height);
    stamp.block_
        = draw_mark(font, request.text, turned, rendered_logo(logo, logo_size), request.transparency, geometry);
    return stamp;
}

// Composites the mark's part of picture row y onto row. For a tiled stamp, scratch must hold
// width_ * 4 bytes; a single one does not use it.
void MarkStamp::stamp_row(std::span<std::uint8_t> row, int y, std::vector<std::uint8_t>& scratch) const
{
    if (!turn_) {
        const int in_block = y - top_;
        if (in_block < 0 || in_block >= block_.height)
            return;
        // The block's columns that lie on the picture, c0 up to but not including c1. With left_
        // -30, a block 100 wide and a picture 60 wide they are 30 to 90, written from the row's
        // first pixel.
        const int c0 = std::max(0, -left_);
        const int c1 = std::min(block_.width, width_ - left_);
        if (c1 <= c0)
            return;
        const std::span<const std::uint8_t> from
            = block_.row(in_block).subspan(std::size_t(c0) * 4, std::size_t(c1 - c0) * 4);
        composite_rgba_row(row.subspan(std::size_t(left_ + c0) * 4, from.size()), from);
        return;
    }
    // Each output pixel reads the layer pixel the reverse turn takes it to, and that pixel the
    // copy of the mark it falls in, if any.
    const Turn::Row run = turn_->row(y);
    // Scratch is reused from row to row, so the last row's pixels must go first.
    std::fill(scratch.begin(), scratch.end(), std::uint8_t { 0 });
    const double* layer_x = turn_->column_x();
    const double* layer_y = turn_->column_y();
    bool any = false;
    for (int px = run.begin; px < run.end; ++px) {
        // The casts, the division and the remainder cut towards zero, so this counts on layer
        // coordinates that are not negative.
        const int ly = static_cast<int>(layer_y[px] + run.shift_y);
        const int lx = static_cast<int>(layer_x[px] - run.shift_x);
        const int grid_row = ly / row_step_;
        const int by = ly - grid_row * row_step_;
        if (by >= block_.height)
            continue;
        // Odd grid rows are staggered by half an advance. With row_step_ 50 and advance_ 200,
        // layer point 150, 120 is in row 2 and reads block pixel 150, 20; point 150, 70 is in row
        // 1 and reads (150 + 100) % 200 = 50, 20.
        const int bx = (lx + ((grid_row & 1) != 0 ? advance_ / 2 : 0)) % advance_;
        if (bx >= block_.width)
            continue;
        const std::uint8_t* from
            = block_.rgba.data() + (static_cast<std::size_t>(by) * std::size_t(block_.width) + std::size_t(bx)) * 4;
        if (from[3] == 0)
            continue;
        std::memcpy(scratch.data() + std::size_t(px) * 4, from, 4);
        any = true;
    }
    // One blend for the whole row; a row that met no visible pixel of the mark is left untouched.
    if (any)
        composite_rgba_row(row, scratch);
}

// Stamps a band whose first row is picture row y0. The band must be as wide as the picture the
// stamp was prepared for, as the columns are worked out from width_.
void MarkStamp::stamp_rows(QImage& band, int y0) const
{
    const bool draws = !block_.rgba.empty();
    constexpr int kRowsPerChunk = 8;
    stamp_band(band, kRowsPerChunk, [&](const RgbaRows& rgba, int begin, int end) {
        // Each chunk has its own scratch row, so chunks share only the finished stamp, which
        // stamp_row does not change.
        std::vector<std::uint8_t> scratch(turn_ ? static_cast<std::size_t>(width_) * 4 : 0);
        for (int y = begin; y < end; ++y) {
            const std::span<std::uint8_t> row = rgba.row(y);
            if (draws)
                stamp_row(row, y0 + y, scratch);
        }
    });
}

} // namespace quillora
