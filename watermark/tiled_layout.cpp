#include "watermark/tiled_layout.h"

#include "base/parallel.h"
#include "watermark/alpha_mask.h"
#include "watermark/composite.h"
#include "watermark/lines.h"
#include "watermark/rgba_rows.h"
#include "watermark/turn.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <new>
#include <utility>
#include <vector>

namespace quillora {

// The text block as the layer sees it: every row of the grid is the same string, so its lines
// repeat with a period of `pattern` lines. pattern[j] names the raster of line j of a row, or -1
// for a line that draws nothing (the empty line after every row).
struct TiledLines {
    std::vector<LineRaster> rasters;
    std::vector<int> pattern;
};

TiledGrid tiled_grid(int width, int height, const TiledPattern& pattern, int ascender)
{
    TiledGrid grid;
    grid.columns = pattern.estimated_width > 0 ? 2 * width / pattern.estimated_width : 0;
    grid.rows = pattern.font_size > 0 ? 2 * height / pattern.font_size : 0;
    grid.line_pitch = ascender + 4;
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

    // Which layer rows the grid paints and with what alpha, without holding the layer. A layer
    // row is empty, one raster row painted once, or several raster rows (lines whose glyphs
    // reach into their neighbours) painted in line order as drawing the block would. Equal
    // combinations share one buffer, and they repeat with the rows, so few are ever built.
    class LayerRows {
    public:
        LayerRows(
            const TiledLines& lines, int rows, int line_pitch, int layer_width, int layer_height, std::uint8_t ink)
            : rows_(static_cast<std::size_t>(layer_height))
        {
            const auto period = static_cast<long long>(lines.pattern.size());
            if (rows <= 0 || period == 0 || ink == 0)
                return;

            // The part of each raster inside the layer's width.
            struct Extent {
                int x0 = 0;
                int x1 = 0;
            };
            std::vector<Extent> extents;
            int min_top = INT_MAX;
            for (const LineRaster& raster : lines.rasters) {
                Extent extent { std::max(0, raster.left),
                    static_cast<int>(
                        std::min<long long>(layer_width, static_cast<long long>(raster.left) + raster.width)) };
                if (raster.empty() || extent.x1 <= extent.x0)
                    extent = {};
                else
                    min_top = std::min(min_top, raster.top);
                extents.push_back(extent);
            }
            if (min_top == INT_MAX)
                return;

            // For every layer row, the (raster, raster row) pairs that paint it, in line order.
            using Cover = std::pair<int, int>;
            std::vector<std::vector<Cover>> covers(static_cast<std::size_t>(layer_height));
            const long long line_count = rows * period;
            for (long long line = 0; line < line_count; ++line) {
                const long long anchor = line * line_pitch;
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
                    if (y >= 0)
                        covers[static_cast<std::size_t>(y)].emplace_back(which, j);
                }
            }

            std::map<std::vector<Cover>, std::size_t> built;
            std::vector<std::size_t> use(static_cast<std::size_t>(layer_height), SIZE_MAX);
            for (std::size_t y = 0; y < covers.size(); ++y) {
                if (covers[y].empty())
                    continue;
                auto [at, fresh] = built.try_emplace(covers[y], buffers_.size());
                if (fresh) {
                    Buffer buffer;
                    buffer.x0 = INT_MAX;
                    int x1 = 0;
                    for (const auto& [which, j] : covers[y]) {
                        buffer.x0 = std::min(buffer.x0, extents[static_cast<std::size_t>(which)].x0);
                        x1 = std::max(x1, extents[static_cast<std::size_t>(which)].x1);
                    }
                    buffer.alpha.assign(static_cast<std::size_t>(x1 - buffer.x0), 0);
                    for (const auto& [which, j] : covers[y]) {
                        const LineRaster& raster = lines.rasters[static_cast<std::size_t>(which)];
                        const Extent extent = extents[static_cast<std::size_t>(which)];
                        const std::uint8_t* cover = raster.coverage.data()
                            + static_cast<std::size_t>(j) * static_cast<std::size_t>(raster.width)
                            + static_cast<std::size_t>(extent.x0 - raster.left);
                        std::uint8_t* alpha = buffer.alpha.data() + (extent.x0 - buffer.x0);
                        for (int x = 0; x < extent.x1 - extent.x0; ++x)
                            alpha[x] = paint_coverage(alpha[x], ink, cover[x]);
                    }
                    buffers_.push_back(std::move(buffer));
                }
                use[y] = at->second;
                std::vector<Cover>().swap(covers[y]);
            }
            for (std::size_t y = 0; y < use.size(); ++y)
                if (use[y] != SIZE_MAX) {
                    const Buffer& buffer = buffers_[use[y]];
                    rows_[y] = { buffer.alpha.data(), buffer.x0, static_cast<int>(buffer.alpha.size()) };
                }
        }

        // One layer row as seen from outside: alpha for [x0, x0 + width), 0 elsewhere.
        struct Span {
            const std::uint8_t* alpha = nullptr;
            int x0 = 0;
            int width = 0;
        };

        // The layer's rows, 2H of them.
        [[nodiscard]] const Span* rows() const { return rows_.data(); }

    private:
        struct Buffer {
            int x0 = 0;
            std::vector<std::uint8_t> alpha;
        };
        std::vector<Buffer> buffers_;
        std::vector<Span> rows_;
    };

    // The lines of one grid row (normally one), each distinct line rasterised once, then the
    // empty line that follows every row.
    TiledLines row_lines(Font& font, const QString& row, const ClipRect& clip)
    {
        TiledLines lines;
        std::vector<QStringView> distinct;
        for (const QStringView line : split_lines(row)) {
            int which = -1;
            if (!line.isEmpty()) {
                const auto known = std::find(distinct.begin(), distinct.end(), line);
                which = static_cast<int>(known - distinct.begin());
                if (known == distinct.end()) {
                    distinct.push_back(line);
                    lines.rasters.push_back(font.render_line(line, clip));
                }
            }
            lines.pattern.push_back(which);
        }
        lines.pattern.push_back(-1);
        return lines;
    }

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

} // namespace

struct TiledStamp::Impl {
    int width = 0;
    int height = 0;
    bool draws = false; // else the rows only become straight RGBA
    std::optional<LayerRows> layer;
    std::optional<Turn> turn;
};

TiledStamp::TiledStamp(
    int width, int height, const TiledLines& lines, int rows, int line_pitch, int rotation, std::uint8_t ink)
    : impl_(std::make_unique<Impl>())
{
    impl_->width = width;
    impl_->height = height;
    impl_->draws = true;
    impl_->layer.emplace(lines, rows, line_pitch, 2 * width, 2 * height, ink);
    impl_->turn.emplace(rotation, width, height);
}

TiledStamp::TiledStamp(
    int width, int height, Font& font, QStringView text, const TiledPattern& pattern, std::uint8_t ink)
{
    const TiledGrid grid = tiled_grid(width, height, pattern, font.ascender());
    if (width <= 0 || height <= 0 || grid.columns <= 0 || grid.rows <= 0 || ink == 0) {
        impl_ = std::make_unique<Impl>();
        impl_->width = width;
        impl_->height = height;
        return;
    }
    // Every line clipped to the layer's width, and vertically to what the first and the last
    // line of the block could show.
    const QString row = tiled_row_text(text, grid.columns);
    const long long lines_per_row
        = 2 + std::count_if(row.begin(), row.end(), [](QChar c) { return is_line_break(c.unicode()); });
    const long long reach = (grid.rows * lines_per_row) * grid.line_pitch;
    const ClipRect clip { 0, static_cast<int>(-std::min<long long>(reach, INT_MAX / 2)), 2 * width, 2 * height };
    *this = TiledStamp(width, height, row_lines(font, row, clip), grid.rows, grid.line_pitch, pattern.rotation, ink);
}

TiledStamp::TiledStamp(
    int width, int height, const LineRaster& row, int rows, int line_pitch, int rotation, std::uint8_t ink)
    : TiledStamp(width, height, TiledLines { { row }, { 0, -1 } }, rows, line_pitch, rotation, ink)
{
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
    // and is composited at once.
    RgbaRows rgba(band);
    const int width = impl_->width;
    const LayerRows& layer = *impl_->layer;
    const Turn& turn = *impl_->turn;

    // Small chunks of rows, so a worker that the system holds back does not hold up the
    // others; each row depends on nothing but its own index.
    constexpr int kRowsPerChunk = 8;
    parallel_chunks(band.height(), kRowsPerChunk, [&](int begin, int end) {
        std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width));
        for (int y = begin; y < end; ++y) {
            const bool any = turned_row(alpha, layer.rows(), turn, y0 + y);
            const std::span<std::uint8_t> row = rgba.row(y);
            if (any)
                composite_white_row(row, alpha);
        }
    });
    rgba.finish();
}

void stamp_tiled_rows(QImage& picture, const LineRaster& row, int rows, int line_pitch, int rotation, std::uint8_t ink)
{
    TiledStamp(picture.width(), picture.height(), row, rows, line_pitch, rotation, ink).stamp_rows(picture, 0);
}

void stamp_tiled(QImage& picture, Font& font, QStringView text, const TiledPattern& pattern, std::uint8_t ink)
{
    if (picture.isNull())
        throw std::bad_alloc();
    TiledStamp(picture.width(), picture.height(), font, text, pattern, ink).stamp_rows(picture, 0);
}

} // namespace quillora
