#include "watermark/tiled_layout.h"

#include "app/parallel.h"
#include "watermark/alpha_mask.h"
#include "watermark/composite.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <map>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

namespace quillora {

TiledGrid tiled_grid(int width, int height, int estimated_width, int font_size, int ascender)
{
    TiledGrid grid;
    grid.columns = estimated_width > 0 ? 2 * width / estimated_width : 0;
    grid.rows = font_size > 0 ? 2 * height / font_size : 0;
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

    struct Turn {
        double cos = 1;
        double sin = 0;
    };

    // Quarter turns are exact: rounded cos and sin would move pixels at 90 and 180 degrees.
    Turn turn_for(int degrees)
    {
        switch (((degrees % 360) + 360) % 360) {
        case 0:
            return { 1, 0 };
        case 90:
            return { 0, 1 };
        case 180:
            return { -1, 0 };
        case 270:
            return { 0, -1 };
        default:
            break;
        }
        const double radians = degrees * std::numbers::pi / 180.0;
        return { std::cos(radians), std::sin(radians) };
    }

    // Which layer rows the grid paints and with what alpha, without holding the layer: every
    // row of the grid is the same raster, so a layer row is either empty, one raster row painted
    // once, or (only where glyphs are taller than two pitches) several raster rows painted in
    // grid order. The combinations repeat every two pitches, so few are ever built.
    class RowSource {
    public:
        RowSource(
            const LineRaster& raster, int rows, int line_pitch, int layer_width, int layer_height, std::uint8_t ink)
            : layer_rows_(static_cast<std::size_t>(layer_height), nullptr)
        {
            x0_ = std::max(0, raster.left);
            const int x1 = static_cast<int>(
                std::min<long long>(layer_width, static_cast<long long>(raster.left) + raster.width));
            if (raster.empty() || rows <= 0 || x1 <= x0_ || ink == 0)
                return;
            width_ = x1 - x0_;
            const long long step = 2LL * std::max(1, line_pitch);

            const auto coverage = [&](int raster_row) {
                return raster.coverage.data()
                    + static_cast<std::size_t>(raster_row) * static_cast<std::size_t>(raster.width)
                    + static_cast<std::size_t>(x0_ - raster.left);
            };
            const auto paint = [&](std::uint8_t* alpha, int raster_row) {
                const std::uint8_t* cover = coverage(raster_row);
                for (int x = 0; x < width_; ++x)
                    alpha[x] = paint_coverage(alpha[x], ink, cover[x]);
            };

            std::map<std::pair<int, int>, std::size_t> built; // (raster row of the first grid row, grid rows) -> alpha
            std::vector<std::pair<int, std::size_t>> uses; // layer row -> alpha
            for (int y = 0; y < layer_height; ++y) {
                // Grid rows r with 0 <= y - (r × step + top) < height.
                const long long rel = static_cast<long long>(y) - raster.top;
                const long long first = rel < raster.height ? 0 : (rel - raster.height) / step + 1;
                const long long last = rel < 0 ? -1 : std::min<long long>(rows - 1, rel / step);
                if (first > last)
                    continue;
                const int offset = static_cast<int>(rel - first * step);
                const int count = static_cast<int>(last - first + 1);
                auto [at, fresh] = built.try_emplace({ offset, count }, alphas_.size());
                if (fresh) {
                    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width_), 0);
                    for (int k = 0; k < count; ++k)
                        paint(alpha.data(), offset - static_cast<int>(k * step));
                    alphas_.push_back(std::move(alpha));
                }
                uses.emplace_back(y, at->second);
            }
            for (const auto& [y, index] : uses)
                layer_rows_[static_cast<std::size_t>(y)] = alphas_[index].data();
        }

        // The layer's alpha at (x, y), for y inside the layer.
        [[nodiscard]] std::uint8_t at(int x, int y) const
        {
            const std::uint8_t* row = layer_rows_[static_cast<std::size_t>(y)];
            const auto column = static_cast<unsigned>(x - x0_);
            return row != nullptr && column < static_cast<unsigned>(width_) ? row[column] : 0;
        }

    private:
        std::vector<std::vector<std::uint8_t>> alphas_;
        std::vector<const std::uint8_t*> layer_rows_;
        int x0_ = 0;
        int width_ = 0;
    };

} // namespace

void stamp_tiled_rows(QImage& picture, const LineRaster& row, int rows, int line_pitch, int rotation, std::uint8_t ink)
{
    if (picture.format() != QImage::Format_RGBA8888)
        picture = to_straight_rgba(std::move(picture));
    if (picture.isNull())
        throw std::bad_alloc();
    const int width = picture.width();
    const int height = picture.height();
    const int layer_width = 2 * width;
    const int layer_height = 2 * height;
    const RowSource source(row, rows, line_pitch, layer_width, layer_height, ink);

    // Output pixel (px, py) is turned-layer pixel (px + W/2, py + H/2); the reverse turn about
    // (W, H) maps its centre to (W + dx cos - dy sin, H + dx sin + dy cos), and the layer pixel
    // whose square holds that point gives the alpha. The column terms are the same for every row.
    const Turn turn = turn_for(rotation);
    std::vector<double> column_x(static_cast<std::size_t>(width));
    std::vector<double> column_y(static_cast<std::size_t>(width));
    for (int px = 0; px < width; ++px) {
        const double dx = (px + width / 2) + 0.5 - width;
        column_x[static_cast<std::size_t>(px)] = width + dx * turn.cos;
        column_y[static_cast<std::size_t>(px)] = height + dx * turn.sin;
    }
    const double limit_x = layer_width;
    const double limit_y = layer_height;

    const auto row_bytes = static_cast<std::size_t>(width) * 4;
    std::uint8_t* bits = picture.bits();
    if (bits == nullptr)
        throw std::bad_alloc();
    const auto stride = static_cast<std::size_t>(picture.bytesPerLine());
    // A throw must not leave a worker thread; the failure is raised once all bands are done.
    std::atomic<bool> failed = false;
    parallel_for(height, [&](int begin, int end) {
        std::vector<std::uint8_t> alpha;
        try {
            alpha.resize(static_cast<std::size_t>(width));
        } catch (const std::bad_alloc&) {
            failed = true;
            return;
        }
        for (int py = begin; py < end; ++py) {
            const double dy = (py + height / 2) + 0.5 - height;
            const double row_x = dy * turn.sin;
            const double row_y = dy * turn.cos;
            bool any = false;
            for (int px = 0; px < width; ++px) {
                const double sx = column_x[static_cast<std::size_t>(px)] - row_x;
                const double sy = column_y[static_cast<std::size_t>(px)] + row_y;
                std::uint8_t a = 0;
                if (sx >= 0.0 && sx < limit_x && sy >= 0.0 && sy < limit_y)
                    a = source.at(static_cast<int>(sx), static_cast<int>(sy));
                alpha[static_cast<std::size_t>(px)] = a;
                any = any || a != 0;
            }
            if (any)
                composite_white_row({ bits + static_cast<std::size_t>(py) * stride, row_bytes }, alpha);
        }
    });
    if (failed)
        throw std::bad_alloc();
}

void stamp_tiled(
    QImage& picture, Font& font, QStringView text, int estimated_width, int font_size, int rotation, std::uint8_t ink)
{
    if (picture.format() != QImage::Format_RGBA8888)
        picture = to_straight_rgba(std::move(picture));
    if (picture.isNull())
        throw std::bad_alloc();
    const TiledGrid grid = tiled_grid(picture.width(), picture.height(), estimated_width, font_size, font.ascender());
    if (grid.columns <= 0 || grid.rows <= 0 || ink == 0)
        return;
    // The row as every grid row sees it: clipped to the layer's width, and vertically to the
    // union of what the first and the last row can show.
    const long long reach = 2LL * (grid.rows - 1) * grid.line_pitch;
    const ClipRect clip { 0, static_cast<int>(-std::min<long long>(reach, INT_MAX / 2)), 2 * picture.width(),
        2 * picture.height() };
    const LineRaster raster = font.render_line(tiled_row_text(text, grid.columns), clip);
    stamp_tiled_rows(picture, raster, grid.rows, grid.line_pitch, rotation, ink);
}

} // namespace quillora
