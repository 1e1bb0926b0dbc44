#pragma once

// The tiled layout done the plain, slow way: the whole 2W × 2H layer is drawn, turned into a
// second 2W × 2H layer and cropped. The production path must give the same pixels.

#include "watermark/alpha_mask.h"
#include "watermark/composite.h"
#include "watermark/rgba_rows.h"
#include "watermark/text_engine.h"

#include <QImage>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace reference {

using quillora::AlphaMask;
using quillora::LineRaster;

// Paints the raster with its anchor at (x, y), clipped to the layer.
inline void paint_raster(AlphaMask& layer, const LineRaster& raster, int x, int y, std::uint8_t ink)
{
    for (int j = 0; j < raster.height; ++j) {
        const int ly = y + raster.top + j;
        if (ly < 0 || ly >= layer.height)
            continue;
        for (int i = 0; i < raster.width; ++i) {
            const int lx = x + raster.left + i;
            if (lx < 0 || lx >= layer.width)
                continue;
            auto& d = layer.alpha[static_cast<std::size_t>(ly) * static_cast<std::size_t>(layer.width)
                + static_cast<std::size_t>(lx)];
            d = quillora::paint_coverage(d, ink, raster.coverage[static_cast<std::size_t>(j * raster.width + i)]);
        }
    }
}

// The grid of one raster: row r anchored at (0, 2 r × pitch), drawn in row order.
inline AlphaMask grid_layer(int width, int height, const LineRaster& raster, int rows, int pitch, std::uint8_t ink)
{
    AlphaMask layer(2 * width, 2 * height);
    for (int r = 0; r < rows; ++r)
        paint_raster(layer, raster, 0, 2 * r * pitch, ink);
    return layer;
}

// The whole layer turned counter-clockwise about its centre (W, H), nearest neighbour: each
// pixel takes the layer pixel whose square holds the reverse-turned centre; outside gives 0.
inline AlphaMask turned(const AlphaMask& layer, int degrees)
{
    double c = 0;
    double s = 0;
    if (degrees == 0) {
        c = 1;
    } else if (degrees == 90) {
        s = 1;
    } else if (degrees == 180) {
        c = -1;
    } else {
        const double radians = degrees * std::numbers::pi / 180.0;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    const int w = layer.width / 2;
    const int h = layer.height / 2;
    AlphaMask out(layer.width, layer.height);
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x) {
            const double dx = x + 0.5 - w;
            const double dy = y + 0.5 - h;
            const double sx = w + dx * c - dy * s;
            const double sy = h + dx * s + dy * c;
            const double fx = std::floor(sx);
            const double fy = std::floor(sy);
            if (fx < 0 || fy < 0 || fx >= layer.width || fy >= layer.height)
                continue;
            out.row(y)[static_cast<std::size_t>(x)] = layer.row(static_cast<int>(fy))[static_cast<std::size_t>(fx)];
        }
    return out;
}

// The W × H region at (W/2, H/2) of the turned layer.
inline AlphaMask cropped(const AlphaMask& turned_layer)
{
    const int w = turned_layer.width / 2;
    const int h = turned_layer.height / 2;
    AlphaMask out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.row(y)[static_cast<std::size_t>(x)] = turned_layer.row(y + h / 2)[static_cast<std::size_t>(x + w / 2)];
    return out;
}

inline QImage composited(QImage picture, const AlphaMask& layer)
{
    picture = quillora::to_straight_rgba(std::move(picture));
    quillora::composite_over(picture, layer);
    return picture;
}

// A picture with opaque, transparent and half-transparent areas, so compositing sees them all.
inline QImage test_picture(int width, int height, unsigned seed)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* pixel = picture.scanLine(y);
        for (int x = 0; x < width; ++x, pixel += 4) {
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = static_cast<std::uint8_t>(random());
            const unsigned kind = random() % 8;
            pixel[3] = kind == 0 ? 0 : kind == 1 ? static_cast<std::uint8_t>(random()) : 255;
        }
    }
    return picture;
}

} // namespace reference
