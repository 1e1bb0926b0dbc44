#include "watermark/tiled_layout.h"

#include "base/parallel.h"
#include "watermark/alpha_mask.h"
#include "watermark/composite.h"
#include "watermark/draw_text.h"
#include "watermark/lines.h"
#include "watermark/rgba_rows.h"
#include "watermark/row_stamp.h"
#include "watermark/stamp.h"
#include "watermark/styled_text.h"
#include "watermark/tiled_lines.h"
#include "watermark/turn.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace quillora {

TiledGrid tiled_grid(int width, int height, const TiledPattern& pattern, int ascender)
{
    TiledGrid grid;
    grid.columns = pattern.estimated_width > 0 ? 2 * width / pattern.estimated_width : 0;
    grid.rows = pattern.font_size > 0 ? 2 * height / pattern.font_size : 0;
    grid.line_pitch = line_pitch(ascender);
    return grid;
}

QString tiled_row_text(QStringView text, int columns)
{
    QString row;
    row.reserve(static_cast<qsizetype>(columns) * (text.size() + 1));
    for (int column = 0; column < columns; ++column) {
        row.append(text);
        row.append(QLatin1Char(' '));
    }
    return row;
}

namespace {

    // The alpha of output row py: each pixel reads the layer pixel the reverse turn takes it to.
    // Returns whether any pixel got alpha.
    bool turned_row(std::span<std::uint8_t> alpha, const LayerRows::Span* layer, const Turn& turn, int py)
    {
        const Turn::Row run = turn.row(py);
        std::fill(alpha.begin(), alpha.begin() + run.begin, std::uint8_t { 0 });
        std::fill(alpha.begin() + run.end, alpha.end(), std::uint8_t { 0 });
        // Plain copies, so the loop keeps them in registers across its byte stores.
        std::uint8_t* out = alpha.data();
        const double* layer_x = turn.column_x();
        const double* layer_y = turn.column_y();
        const double shift_x = run.shift_x;
        const double shift_y = run.shift_y;
        unsigned any = 0;
        for (int px = run.begin; px < run.end; ++px) {
            const LayerRows::Span& span = layer[static_cast<int>(layer_y[px] + shift_y)];
            const auto column = static_cast<unsigned>(static_cast<int>(layer_x[px] - shift_x) - span.x0);
            const std::uint8_t a = column < static_cast<unsigned>(span.width) ? span.alpha[column] : 0;
            out[px] = a;
            any |= a;
        }
        return any != 0;
    }

    // The same for several inks, composited as each pixel is sampled: one sample per pixel, its
    // alphas interleaved as the layer holds them (kPlanes per pixel).
    // Only columns [x0, x1) of the row, so that a few rows go through the same part of the layer
    // while it is in the cache.
    template <std::size_t kPlanes>
    void stamp_planes_row(std::span<std::uint8_t> rgba, const LayerRows::Span* layer, const Turn& turn, int py,
        const InkStack<kPlanes>& inks, int x0, int x1)
    {
        Turn::Row run = turn.row(py);
        run.begin = std::max(run.begin, x0);
        run.end = std::min(run.end, x1);
        std::uint8_t* out = rgba.data();
        const double* layer_x = turn.column_x();
        const double* layer_y = turn.column_y();
        const double shift_x = run.shift_x;
        const double shift_y = run.shift_y;
        for (int px = run.begin; px < run.end; ++px) {
            const LayerRows::Span& span = layer[static_cast<int>(layer_y[px] + shift_y)];
            const auto column = static_cast<unsigned>(static_cast<int>(layer_x[px] - shift_x) - span.x0);
            if (column < static_cast<unsigned>(span.width))
                inks.over(out + static_cast<std::size_t>(px) * 4, span.alpha + column * kPlanes);
        }
    }

} // namespace

CoverGrid cover_grid(
    int width, int height, int rotation, const TextBox& block, int text_height, const CoverPattern& pattern)
{
    const CosSin turn = turn_cos_sin(rotation);
    const double c = std::abs(turn.cos);
    const double s = std::abs(turn.sin);
    CoverGrid grid;
    // The picture turned back onto the layer, with a pixel to spare on each side.
    grid.layer_width = 2 * static_cast<int>(std::ceil((width * c + height * s) / 2)) + 2;
    grid.layer_height = 2 * static_cast<int>(std::ceil((width * s + height * c) / 2)) + 2;
    grid.advance = std::max(1, block.width() + static_cast<int>(std::lround(pattern.gap_x * text_height)));
    grid.row_step = std::max(1, block.height() + static_cast<int>(std::lround(pattern.gap_y * text_height)));
    grid.rows = grid.layer_height / grid.row_step + 1;
    return grid;
}

struct TiledStamp::Impl {
    int width = 0;
    int height = 0;
    bool draws = false; // else the rows only become straight RGBA
    std::optional<LayerRows> layer;
    std::optional<Turn> turn;
    std::vector<Rgba> inks;
};

TiledStamp::TiledStamp(int width, int height)
    : impl_(std::make_unique<Impl>())
{
    impl_->width = width;
    impl_->height = height;
}

TiledStamp TiledStamp::drawing(
    int width, int height, const TiledLines& lines, int rows, int line_pitch, int rotation, LayerSize layer)
{
    TiledStamp stamp(width, height);
    if (layer.width == 0)
        layer = { 2 * width, 2 * height };
    stamp.impl_->draws = !lines.inks.empty();
    stamp.impl_->inks = lines.inks;
    stamp.impl_->layer.emplace(lines, rows, line_pitch, layer.width, layer.height);
    stamp.impl_->turn.emplace(rotation, width, height, layer.width, layer.height);
    return stamp;
}

TiledStamp TiledStamp::prepare(const StampSetup& setup)
{
    const int width = setup.size.width();
    const int height = setup.size.height();
    const WatermarkRequest& request = setup.request;
    const MarkInks inks = setup.inks_for(QRect(QPoint(), setup.size));
    if (request.cover.on)
        return said_if_blank(
            covering(width, height, setup.font, request.text, request.rotation, request.cover, inks), setup.notes);
    const TiledPattern pattern { .estimated_width = setup.estimate,
        .font_size = setup.font.pixel_size(),
        .rotation = request.rotation,
        .stacked_lines = request.stacked_lines };
    const bool stacked = request.stacked_lines
        && std::any_of(request.text.begin(), request.text.end(), [](QChar c) { return is_line_break(c.unicode()); });
    if (request.text.trimmed().isEmpty()) {
        setup.notes.draws_nothing = "the text came out empty";
    } else if (!stacked && tiled_grid(width, height, pattern, setup.font.ascender()).columns <= 0) {
        setup.notes.draws_nothing = "the text is too long for one copy of it to fit across the picture in the tiled "
                                    "layout, so no copy is drawn";
        setup.notes.too_long_for_a_row = true;
    }
    return said_if_blank(grid(width, height, setup.font, request.text, pattern, inks), setup.notes);
}

TiledStamp TiledStamp::said_if_blank(TiledStamp stamp, StampNotes& notes)
{
    const bool inked
        = std::any_of(stamp.impl_->inks.begin(), stamp.impl_->inks.end(), [](const Rgba& ink) { return ink.a != 0; });
    if (notes.draws_nothing.empty() && !(stamp.impl_->draws && inked && stamp.impl_->layer->paints()))
        notes.draws_nothing = inked || !stamp.impl_->draws ? "no part of the text falls on the picture"
                                                           : "the mark's inks are fully transparent";
    return stamp;
}

TiledStamp TiledStamp::grid(
    int width, int height, Font& font, QStringView text, const TiledPattern& pattern, const MarkInks& inks)
{
    const TiledGrid grid = tiled_grid(width, height, pattern, font.ascender());
    const std::vector<MarkLayer> layers = mark_layers(inks);
    const bool any_ink
        = std::any_of(layers.begin(), layers.end(), [](const MarkLayer& layer) { return layer.ink.a != 0; });
    const auto breaks = std::count_if(text.begin(), text.end(), [](QChar c) { return is_line_break(c.unicode()); });
    // Stacked copies fill the layer's width whatever the estimate says.
    const bool stacked = pattern.stacked_lines && breaks > 0;
    if (width <= 0 || height <= 0 || (grid.columns <= 0 && !stacked) || grid.rows <= 0 || !any_ink)
        return TiledStamp(width, height);
    // Every line clipped to the layer's width, and vertically to what the first and the last
    // line of the block could show.
    const QString row = stacked ? QString() : tiled_row_text(text, grid.columns);
    const long long lines_per_row = 2 + (stacked ? breaks : std::count_if(row.begin(), row.end(), [](QChar c) {
        return is_line_break(c.unicode());
    }));
    const long long reach = (grid.rows * lines_per_row) * grid.line_pitch;
    const ClipRect clip { 0, static_cast<int>(-std::min<long long>(reach, INT_MAX / 2)), 2 * width, 2 * height };
    if (inks.plain()) {
        TiledLines lines = stacked ? stacked_lines(font, text, 2 * width, clip) : row_lines(font, row, clip);
        lines.inks = { inks.fill };
        return drawing(width, height, lines, grid.rows, grid.line_pitch, pattern.rotation, {});
    }
    // The shadow falls by its offset on the picture, so on the layer it is turned back.
    const Offset shadow = turned_offset(pattern.rotation, inks.shadow_dx, inks.shadow_dy);
    const int style = style_reach(inks);
    const ClipRect wider { clip.x0 - style, clip.y0 - style, clip.x1 + style, clip.y1 + style };
    const TiledLines lines = stacked ? styled_stacked_lines(font, text, 2 * width, wider, inks, shadow)
                                     : styled_row_lines(font, row, wider, inks, shadow);
    return drawing(width, height, lines, grid.rows, grid.line_pitch, pattern.rotation, {});
}

TiledStamp TiledStamp::from_row(
    int width, int height, const LineRaster& row, int rows, int line_pitch, int rotation, std::uint8_t ink)
{
    return drawing(width, height, TiledLines { { row }, { 0, -1 }, { Rgba { 255, 255, 255, ink } } }, rows, line_pitch,
        rotation, {});
}

TiledStamp TiledStamp::covering(int width, int height, Font& font, QStringView text, int rotation,
    const CoverPattern& pattern, const MarkInks& inks)
{
    MarkInks turned = inks;
    const Offset shadow = turned_offset(rotation, inks.shadow_dx, inks.shadow_dy);
    turned.shadow_dx = shadow.dx;
    turned.shadow_dy = shadow.dy;
    const int pitch = line_pitch(font);
    const TextBox box = styled_extent(text_extent(font, text, pitch), turned);
    if (width <= 0 || height <= 0 || box.empty())
        return TiledStamp(width, height);
    const CoverGrid grid = cover_grid(width, height, rotation, box, font.ascender() + font.descender(), pattern);

    // One copy as plain coverage per layer, then two rows of copies, the second moved by half a
    // copy so that the blanks of one row fall under the text of the next.
    MarkInks coverage = turned;
    coverage.fill.a = coverage.outline.a = coverage.shadow.a = 255;
    TiledLines lines;
    lines.inks = layer_inks(turned);
    std::vector<AlphaMask> block(lines.inks.size(), AlphaMask(box.width(), box.height()));
    draw_styled_text(block, font, text, -box.x0, -box.y0, pitch, coverage);
    lines.rasters.push_back(pasted_row(block, grid.layer_width, grid.advance, 0));
    lines.rasters.push_back(pasted_row(block, grid.layer_width, grid.advance, -grid.advance / 2));
    lines.pattern = { 0, 1 };
    return drawing(
        width, height, lines, (grid.rows + 1) / 2, grid.row_step, rotation, { grid.layer_width, grid.layer_height });
}

TiledStamp::~TiledStamp() = default;
TiledStamp::TiledStamp(TiledStamp&&) noexcept = default;
TiledStamp& TiledStamp::operator=(TiledStamp&&) noexcept = default;

void TiledStamp::stamp_rows(QImage& band, int y0) const
{
    if (!impl_->draws) {
        band = to_straight_rgba(std::move(band));
        if (band.isNull())
            throw std::bad_alloc();
        return;
    }
    // Turn, crop and composite in one pass: each output row gets its alpha from the layer rows
    // and is composited at once, in the layers' order.
    const int width = impl_->width;
    const LayerRows& layer = *impl_->layer;
    const Turn& turn = *impl_->turn;
    const std::vector<Rgba>& inks = impl_->inks;
    const std::size_t planes = inks.size();

    // Small chunks of rows, so a worker that the system holds back does not hold up the
    // others; each row depends on nothing but its own index.
    constexpr int kRowsPerChunk = 8;
    const InkStack<2> two(inks);
    const InkStack<3> three(inks);
    constexpr int kColumnsPerBlock = 512;
    stamp_band(band, kRowsPerChunk, [&](const RgbaRows& rgba, int begin, int end) {
        if (planes == 1) {
            std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width));
            for (int y = begin; y < end; ++y) {
                const std::span<std::uint8_t> row = rgba.row(y);
                if (turned_row(alpha, layer.rows(), turn, y0 + y))
                    composite_ink_row(row, alpha, inks[0]);
            }
            return;
        }
        std::vector<std::span<std::uint8_t>> rows;
        for (int y = begin; y < end; ++y)
            rows.push_back(rgba.row(y));
        for (int x0 = 0; x0 < width; x0 += kColumnsPerBlock)
            for (int y = begin; y < end; ++y) {
                const std::span<std::uint8_t> row = rows[static_cast<std::size_t>(y - begin)];
                if (planes == 2)
                    stamp_planes_row(row, layer.rows(), turn, y0 + y, two, x0, x0 + kColumnsPerBlock);
                else
                    stamp_planes_row(row, layer.rows(), turn, y0 + y, three, x0, x0 + kColumnsPerBlock);
            }
    });
}

void stamp_tiled_rows(QImage& picture, const LineRaster& row, int rows, int line_pitch, int rotation, std::uint8_t ink)
{
    TiledStamp::from_row(picture.width(), picture.height(), row, rows, line_pitch, rotation, ink)
        .stamp_rows(picture, 0);
}

void stamp_tiled(QImage& picture, Font& font, QStringView text, const TiledPattern& pattern, const MarkInks& inks)
{
    if (picture.isNull())
        throw std::bad_alloc();
    TiledStamp::grid(picture.width(), picture.height(), font, text, pattern, inks).stamp_rows(picture, 0);
}

} // namespace quillora
