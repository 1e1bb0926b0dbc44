/*
 * Reads colours from text, scales their alpha and picks a light or dark ink to suit a picture.
 * parse_color sends "#" text to the hex reader and leaves names to Qt. mean_luma and contrast_ink
 * share one luma formula, so the result of the first can be passed straight to the second.
 */
#include "watermark/color.h"

#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>

namespace quillora {

namespace {

    int hex_digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    std::optional<Rgba> parse_hex(std::string_view digits)
    {
        // Only even lengths get through, so digits[i + 1] below stays in range.
        if (digits.size() != 6 && digits.size() != 8)
            return std::nullopt;
        // Six digits fill three bytes and leave alpha at 255.
        std::uint8_t bytes[4] = { 0, 0, 0, 255 };
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            const int high = hex_digit(digits[i]);
            const int low = hex_digit(digits[i + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
        }
        return Rgba { bytes[0], bytes[1], bytes[2], bytes[3] };
    }

    constexpr Rgba kLightInk = kWhite;
    constexpr Rgba kDarkInk = kNearBlack;

    // The weights add up to 1, so a grey keeps its own value and white gives 255.
    double luma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

} // namespace

std::optional<Rgba> parse_color(std::string_view text)
{
    if (text.starts_with('#'))
        return parse_hex(text.substr(1));
    // Names only: Qt also reads "#rgb", "#aarrggbb" and "transparent", which are not ours.
    if (text.empty()
        || !std::all_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    // Lower case is needed for the exact comparison with "transparent" below.
    const QString name = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toLower();
    if (name == u"transparent" || !QColor::isValidColorName(name))
        return std::nullopt;
    const QColor color = QColor::fromString(name);
    return Rgba { static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
        static_cast<std::uint8_t>(color.blue()), 255 };
}

std::uint8_t ink_alpha(const Rgba& color, int transparency)
{
    const int t = std::clamp(transparency, 0, 255);
    // Adding 127 rounds to nearest: 128 and 128 give 16511 / 255 = 64.
    return static_cast<std::uint8_t>((color.a * t + 127) / 255);
}

double mean_luma(const QImage& picture, QRect area)
{
    area = area.isEmpty() ? picture.rect() : area.intersected(picture.rect());
    // Reached when the area misses the picture or the picture is empty; returning here also keeps
    // count above zero.
    if (area.isEmpty())
        return 0;
    constexpr int kSamplesPerSide = 512;
    // Rounding the step up caps the samples at 512 a side: a width of 1025 gives step 3 and 342
    // samples.
    const int step_x = std::max(1, (area.width() + kSamplesPerSide - 1) / kSamplesPerSide);
    const int step_y = std::max(1, (area.height() + kSamplesPerSide - 1) / kSamplesPerSide);
    double sum = 0;
    long long count = 0;
    // QRect's bottom and right are the last row and column inside, hence <=.
    for (int y = area.top(); y <= area.bottom(); y += step_y)
        for (int x = area.left(); x <= area.right(); x += step_x) {
            const QRgb pixel = picture.pixel(x, y);
            sum += luma(qRed(pixel), qGreen(pixel), qBlue(pixel));
            ++count;
        }
    return sum / static_cast<double>(count);
}

Rgba contrast_ink(double luma_value)
{
    const double midpoint
        = (luma(kLightInk.r, kLightInk.g, kLightInk.b) + luma(kDarkInk.r, kDarkInk.g, kDarkInk.b)) / 2;
    // A luma exactly at the midpoint takes the light ink.
    return luma_value <= midpoint ? kLightInk : kDarkInk;
}

} // namespace quillora
