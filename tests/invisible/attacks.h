/*
 * Each function takes a picture and returns an altered one, leaving its input as it was, so
 * attacks can be chained and stored as Attack values. The lossy ones encode to bytes in memory and
 * decode them again, which leaves just what a reader of the file would see. The others resample,
 * cut, rotate, recolour or blur the pixels, or draw text over them through stamp_watermark. A
 * failed encode, decode or stamp that returns a Result ends the process through qFatal, so it
 * cannot pass for a lost mark.
 */
#pragma once

// What sharing does to a picture, as functions over QImage: the invisible mark's attack table.

#include "export/avif_encode.h"
#include "export/webp_encode.h"
#include "picture/decode.h"
#include "support/asset_font.h"
#include "watermark/stamp.h"

#include <QBuffer>
#include <QImage>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace quillora::testing {

using Attack = std::function<QImage(const QImage&)>;

// Unwraps the encoder's Result, then decodes the bytes with the program's own picture reader.
inline QImage decoded(const Result<QByteArray>& bytes)
{
    if (!bytes)
        qFatal("encoding failed: %s", bytes.error().c_str());
    auto picture = decode_picture_bytes(*bytes);
    if (!picture)
        qFatal("decoding failed: %s", picture.error().c_str());
    return picture->image;
}

// Goes through Qt's JPEG codec; fromData recognises the format from the bytes themselves.
inline QImage as_jpeg(const QImage& picture, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", quality);
    return QImage::fromData(bytes);
}

inline QImage as_webp(const QImage& picture, int quality) { return decoded(encode_webp(picture, quality, {})); }
inline QImage as_avif(const QImage& picture, int quality) { return decoded(encode_avif(picture, quality, {})); }

inline QImage scaled_by(const QImage& picture, double factor)
{
    // Each side is rounded by itself, so the aspect ratio can shift by a fraction of a pixel.
    return picture.scaled(static_cast<int>(std::lround(picture.width() * factor)),
        static_cast<int>(std::lround(picture.height() * factor)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Keeps (1 - cut) of the width and height, the kept part starting at the given fraction of what is cut.
inline QImage cropped(const QImage& picture, double cut, double at_x, double at_y)
{
    // For 1600 x 1200 with cut 0.25 the kept part is 1200 x 900; at_x 0.37 and at_y 0.81 place it
    // at (148, 243), out of 400 and 300 pixels cut.
    const int w = static_cast<int>(picture.width() * (1 - cut));
    const int h = static_cast<int>(picture.height() * (1 - cut));
    return picture.copy(
        static_cast<int>((picture.width() - w) * at_x), static_cast<int>((picture.height() - h) * at_y), w, h);
}

// Turned about the centre by a small angle, the corners filled black.
inline QImage turned(const QImage& picture, double degrees)
{
    // The result is larger than the input, since transformed() grows the canvas to hold the whole
    // turned picture.
    return picture.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
}

// Every channel through the same curve of 0..1.
inline QImage toned(const QImage& picture, const std::function<double(double)>& curve)
{
    // A channel has 256 possible values, so the curve is evaluated once for each and then looked
    // up per pixel.
    std::array<uchar, 256> table {};
    // With a curve of v * 1.2, level 200 becomes 240, while 230 would give 276 and is clamped to
    // 255.
    for (int v = 0; v < 256; ++v)
        table[static_cast<std::size_t>(v)]
            = static_cast<uchar>(std::clamp(std::lround(255 * curve(v / 255.0)), 0L, 255L));
    // The loop reads rows as QRgb, which needs four bytes per pixel.
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] = qRgb(table[static_cast<std::size_t>(qRed(row[x]))],
                table[static_cast<std::size_t>(qGreen(row[x]))], table[static_cast<std::size_t>(qBlue(row[x]))]);
    }
    return out;
}

// A two-dimensional Gaussian splits into a horizontal and a vertical pass, which costs two short
// sums per pixel instead of a square one. Sigma must be above zero, as it is divided by.
inline QImage blurred(const QImage& picture, double sigma)
{
    // Three sigmas hold nearly all of the curve's weight: sigma 1 gives radius 3 and seven
    // weights.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel;
    double total = 0;
    for (int k = -radius; k <= radius; ++k)
        total += kernel.emplace_back(std::exp(-0.5 * k * k / (sigma * sigma)));
    const QImage in = picture.convertToFormat(QImage::Format_RGB32);
    QImage across = in;
    QImage out = in;
    // Source and target must be different images, because each pixel still needs its neighbours'
    // old values.
    const auto pass = [&](const QImage& from, QImage& to, bool horizontal) {
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x) {
                std::array<double, 3> sum {};
                for (int k = -radius; k <= radius; ++k) {
                    // Past the border the edge pixel is repeated, so the edges do not darken.
                    const int xx = horizontal ? std::clamp(x + k, 0, from.width() - 1) : x;
                    const int yy = horizontal ? y : std::clamp(y + k, 0, from.height() - 1);
                    const QRgb p = reinterpret_cast<const QRgb*>(from.constScanLine(yy))[xx];
                    // Dividing by the total makes the weights add up to 1, which keeps a flat area
                    // at its level.
                    const double w = kernel[static_cast<std::size_t>(k + radius)] / total;
                    sum[0] += w * qRed(p);
                    sum[1] += w * qGreen(p);
                    sum[2] += w * qBlue(p);
                }
                reinterpret_cast<QRgb*>(to.scanLine(y))[x] = qRgb(static_cast<int>(std::lround(sum[0])),
                    static_cast<int>(std::lround(sum[1])), static_cast<int>(std::lround(sum[2])));
            }
    };
    pass(in, across, true);
    pass(across, out, false);
    return out;
}

// The repository's own tiled visible mark drawn over the picture.
inline QImage visibly_marked(const QImage& picture)
{
    Font font = asset_font("arial.ttf", 48);
    WatermarkRequest request;
    request.text = QStringLiteral("© Quillora sample");
    request.font_size = 48;
    auto stamped = stamp_watermark(picture, font, request, {});
    if (!stamped)
        qFatal("stamp failed: %s", stamped.error().c_str());
    return *stamped;
}

// The batch tool's tiled text: its defaults (40 px, turned 45 degrees, alpha 128, white) unless
// given, dark meaning near-black ink.
struct TiledText {
    int size = 40;
    int rotation = 45;
    int transparency = 128;
    bool dark = false;
};

inline QImage tiled_text(const QImage& picture, const TiledText& text)
{
    Font font = asset_font("arial.ttf", text.size);
    WatermarkRequest request;
    request.text = QStringLiteral("SAMPLE");
    request.font_size = text.size;
    request.rotation = text.rotation;
    request.transparency = text.transparency;
    // Otherwise the request keeps its default colour.
    if (text.dark)
        request.style.color = Rgba { 20, 20, 20, 255 };
    auto stamped = stamp_watermark(picture, font, request, {});
    if (!stamped)
        qFatal("stamp failed: %s", stamped.error().c_str());
    return *stamped;
}

// Shared online: scaled to 1280 wide, 10 % cropped off, JPEG quality 70.
inline QImage shared_online(const QImage& picture)
{
    // 1600 x 1200 becomes 1280 x 960, then 1152 x 864 taken from (64, 28).
    const QImage small = picture.scaledToWidth(1280, Qt::SmoothTransformation);
    return as_jpeg(cropped(small, 0.10, 0.5, 0.3), 70);
}

} // namespace quillora::testing
