#pragma once

// Pictures made in code for the invisible mark's tests and benchmark: a photo-like one (shapes
// with sharp edges over textures at several scales, with grain) and a smooth one (a sky or studio
// backdrop: slow gradients and faint grain), where a mark would show first; a gradient with no
// grain at all (a rendered sky, a clean studio sweep), which has nothing to hide a mark in; and a
// strongly periodic one, which an unmarked corpus needs.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace quillora::testing {

enum class PictureKind { Photo, Smooth, Gradient };

// A smooth random field: values on a grid of the given cell size, interpolated (smoothstep).
class ValueField {
public:
    ValueField(int width, int height, int cell, std::uint32_t seed)
        : cell_(cell)
        , cols_(width / cell + 2)
    {
        std::mt19937 random(seed);
        values_.resize(static_cast<std::size_t>(cols_) * (height / cell + 2));
        for (float& v : values_)
            v = static_cast<float>(random() % 2001) / 1000.0f - 1.0f;
    }
    [[nodiscard]] float at(int x, int y) const
    {
        const int i = x / cell_;
        const int j = y / cell_;
        const float fx = smooth(static_cast<float>(x % cell_) / static_cast<float>(cell_));
        const float fy = smooth(static_cast<float>(y % cell_) / static_cast<float>(cell_));
        const auto v = [&](int a, int b) { return values_[static_cast<std::size_t>(b) * cols_ + a]; };
        const float top = v(i, j) + fx * (v(i + 1, j) - v(i, j));
        const float bottom = v(i, j + 1) + fx * (v(i + 1, j + 1) - v(i, j + 1));
        return top + fy * (bottom - top);
    }

private:
    static float smooth(float t) { return t * t * (3 - 2 * t); }
    int cell_;
    int cols_;
    std::vector<float> values_;
};

// Sky blue at the top to white at the bottom, each row one colour, as `convert gradient:` draws it.
inline QImage gradient_picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const double t = static_cast<double>(y) / std::max(height - 1, 1);
        const auto mix = [t](int from) { return static_cast<int>(std::lround(from + (255 - from) * t)); };
        const QRgb colour = qRgb(mix(135), mix(206), mix(235));
        std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), width, colour);
    }
    return image;
}

inline QImage mark_picture(PictureKind kind, int width, int height, std::uint32_t seed = 1)
{
    if (kind == PictureKind::Gradient)
        return gradient_picture(width, height);
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    const bool photo = kind == PictureKind::Photo;
    std::vector<ValueField> fields;
    const std::vector<int> cells = photo ? std::vector<int> { 240, 60, 14, 4 } : std::vector<int> { 500, 180 };
    for (int channel = 0; channel < 3; ++channel)
        for (const int cell : cells)
            fields.emplace_back(width, height, cell, seed * 31 + static_cast<std::uint32_t>(channel * 7 + cell));
    const std::vector<float> weights = photo ? std::vector<float> { 70, 35, 18, 10 } : std::vector<float> { 40, 12 };
    struct Disc {
        int x, y, r, shade;
    };
    std::vector<Disc> discs;
    for (int i = 0; photo && i < 40; ++i)
        discs.push_back({ static_cast<int>(random() % width), static_cast<int>(random() % height),
            static_cast<int>(10 + random() % (width / 8)), static_cast<int>(random() % 120) - 60 });
    const int grain = photo ? 6 : 2;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int shade = 0;
            for (const Disc& d : discs)
                if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) < d.r * d.r)
                    shade = d.shade;
            int rgb[3];
            for (int channel = 0; channel < 3; ++channel) {
                float v = photo ? 120.0f : 150.0f + 20.0f * static_cast<float>(channel) - 0.04f * static_cast<float>(y);
                for (std::size_t k = 0; k < cells.size(); ++k)
                    v += weights[k] * fields[static_cast<std::size_t>(channel) * cells.size() + k].at(x, y);
                const int noise = static_cast<int>(random() % (2 * grain + 1)) - grain;
                rgb[channel] = std::clamp(static_cast<int>(v) + shade + noise, 0, 255);
            }
            row[x] = qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    return image;
}

// A strongly periodic picture (tiles of 64 pixels, like a brick wall or the bench's x ^ y pattern),
// whose autocorrelation shows a period as clearly as a mark's.
inline QImage periodic_picture()
{
    QImage picture(1400, 1000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int v
                = 60 + (x ^ y) % 64 + ((x / 64 + y / 64) % 2) * 80 + static_cast<int>((x * 7919u + y * 104729u) % 9);
            picture.setPixel(x, y, qRgb(v, v / 2 + 40, 255 - v));
        }
    return picture;
}

} // namespace quillora::testing
