/*
 * Turns colour text into Rgba values and chooses an ink that stands out against a picture.
 * parse_color picks one of three readers by the text's shape: hex digits after a #, an rgb() or
 * rgba() call split into parts that channel() scales to bytes, or a name looked up through Qt.
 * Malformed text comes back as nullopt from whichever reader refuses it, without a partial colour.
 * mean_luma and contrast_ink share the luma weights, so a mean from the first can be compared
 * directly with the midpoint in the second. Nothing is kept between calls.
 */
#include "watermark/color.h"

#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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
        // #rgb and #rgba stand for each digit twice.
        if (digits.size() == 3 || digits.size() == 4) {
            std::string doubled;
            for (const char c : digits)
                doubled.append(2, c);
            // The doubled text has 6 or 8 digits, so this recursion goes one level deep: f80
            // becomes ff8800.
            return parse_hex(doubled);
        }
        if (digits.size() != 6 && digits.size() != 8)
            return std::nullopt;
        // Alpha starts opaque and is overwritten only when a fourth pair of digits is there.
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

    std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        return text;
    }

    // One number of rgb(): 0 to 255, or a percentage of it; the alpha 0 to 1 or a percentage.
    std::optional<std::uint8_t> channel(std::string_view text, bool alpha)
    {
        text = trimmed(text);
        const bool share = text.ends_with('%');
        if (share)
            text.remove_suffix(1);
        if (text.empty()
            || !std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
            return std::nullopt;
        bool read = false;
        const double value = QString::fromLatin1(text.data(), qsizetype(text.size())).toDouble(&read);
        const double high = share ? 100 : (alpha ? 1 : 255);
        // Values over the range are refused, not clamped: 256 or 101% makes the whole colour
        // invalid.
        if (!read || value > high)
            return std::nullopt;
        // Both 50% and an alpha of 0.5 give 127.5, which lround takes up to 128.
        return static_cast<std::uint8_t>(std::lround(value / high * 255));
    }

    // rgb(R, G, B), rgba(R, G, B, A), or the same with blanks between (and "/ A").
    std::optional<Rgba> parse_function(std::string_view text)
    {
        const bool with_alpha = text.starts_with("rgba(");
        if (!with_alpha && !text.starts_with("rgb("))
            return std::nullopt;
        if (!text.ends_with(')'))
            return std::nullopt;
        // The count drops the prefix and the closing bracket. It cannot go below zero, since a
        // text that passed both tests has at least 5 or 6 characters.
        std::string body(text.substr(with_alpha ? 5 : 4, text.size() - (with_alpha ? 6 : 5)));
        const bool commas = body.find(',') != std::string::npos;
        if (!commas)
            std::replace(body.begin(), body.end(), '/', ' ');
        // The parts are views into body, so body must stay alive and unchanged from here on.
        std::vector<std::string_view> parts;
        const char separator = commas ? ',' : ' ';
        std::string_view rest = body;
        while (!rest.empty()) {
            const auto at = rest.find(separator);
            const std::string_view part = trimmed(rest.substr(0, at));
            // Runs of blanks yield empty parts, which are dropped; between commas an empty part is
            // kept so that channel() refuses rgb(1,,3).
            if (!part.empty() || commas)
                parts.push_back(part);
            if (at == std::string_view::npos)
                break;
            rest.remove_prefix(at + 1);
        }
        if (parts.size() != 3 && parts.size() != 4)
            return std::nullopt;
        Rgba color;
        std::uint8_t* channels[] = { &color.r, &color.g, &color.b, &color.a };
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto value = channel(parts[i], i == 3);
            if (!value)
                return std::nullopt;
            *channels[i] = *value;
        }
        return color;
    }

    constexpr Rgba kLightInk = kWhite;
    constexpr Rgba kDarkInk = kNearBlack;

    double luma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

} // namespace

std::optional<Rgba> parse_color(std::string_view text)
{
    if (text.starts_with('#'))
        return parse_hex(text.substr(1));
    if (auto color = parse_function(text))
        return color;
    // Names only: Qt also reads "#rgb", "#aarrggbb" and "transparent", which are not ours.
    if (text.empty()
        || !std::all_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const QString name = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toLower();
    // The one name CSS Color 4 adds to the SVG names Qt knows.
    if (name == u"rebeccapurple")
        return Rgba { 0x66, 0x33, 0x99, 255 };
    if (name == u"transparent" || !QColor::isValidColorName(name))
        return std::nullopt;
    const QColor color = QColor::fromString(name);
    return Rgba { static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
        static_cast<std::uint8_t>(color.blue()), 255 };
}

std::uint8_t ink_alpha(const Rgba& color, int transparency)
{
    // A higher transparency means a stronger ink: 255 keeps the colour's alpha and 0 removes it.
    // For example, alpha 128 at 128 gives (16384 + 127) / 255 = 64.
    const int t = std::clamp(transparency, 0, 255);
    return static_cast<std::uint8_t>((color.a * t + 127) / 255);
}

double mean_luma(const QImage& picture, QRect area)
{
    area = area.isEmpty() ? picture.rect() : area.intersected(picture.rect());
    // Reached by a null picture or an area wholly outside it; returning here also keeps the
    // division below from having a zero count.
    if (area.isEmpty())
        return 0;
    constexpr int kSamplesPerSide = 512;
    // Rounded up so that a side never gets more than 512 samples: a width of 512 steps by 1, while
    // 513 steps by 2 and takes 257.
    const int step_x = std::max(1, (area.width() + kSamplesPerSide - 1) / kSamplesPerSide);
    const int step_y = std::max(1, (area.height() + kSamplesPerSide - 1) / kSamplesPerSide);
    double sum = 0;
    long long count = 0;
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
    // A tie goes to white, as does the 0 that mean_luma returns when there is nothing to sample.
    return luma_value <= midpoint ? kLightInk : kDarkInk;
}

} // namespace quillora
