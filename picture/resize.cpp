/*
 * Scales a picture to a requested size. parse_fit_size turns text into a ResizeTarget, and
 * fitted_size turns such a target and the picture's size into pixels. fit_picture refuses a size
 * over the limit before resize_picture allocates anything, and replaces the picture only once the
 * copy is complete, so a failure leaves it as it was.
 */
#include "picture/resize.h"

#include "picture/decode_errors.h"
#include "picture/resample.h"

#include "base/picture_memory.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillora {

namespace {

    // from_chars stops at the first character that is no digit, so the check of `end` is what
    // refuses "20a"; "0" and "70000" fail the range.
    std::optional<int> side(std::string_view text)
    {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc {} || end != text.data() + text.size() || value < 1
            || value > kMaxFitSide)
            return std::nullopt;
        return value;
    }

} // namespace

std::optional<ResizeTarget> parse_fit_size(std::string_view text)
{
    ResizeTarget fit;
    if (text.ends_with('!')) {
        fit.enlarge = true;
        text.remove_suffix(1);
    }
    // Without an 'x' the first substr takes the whole text. "1600x" is refused for its empty
    // second part.
    const auto cross = text.find('x');
    const auto width = side(text.substr(0, cross));
    if (!width)
        return std::nullopt;
    fit.width = *width;
    if (cross != std::string_view::npos) {
        const auto height = side(text.substr(cross + 1));
        if (!height)
            return std::nullopt;
        fit.height = *height;
    }
    return fit;
}

QSize fitted_size(QSize picture, const ResizeTarget& fit)
{
    if (fit.empty() || picture.isEmpty())
        return picture;
    const double w = picture.width();
    const double h = picture.height();
    // At a long edge of 2048, 6000 × 4000 becomes 2048 × 1365. In a 1600 × 1200 box the smaller
    // ratio wins, 0.267 against 0.3, giving 1600 × 1067.
    const double scale = fit.height == 0 ? fit.width / std::max(w, h) : std::min(fit.width / w, fit.height / h);
    if (scale >= 1.0 && !fit.enlarge)
        return picture;
    // 10000 × 2 at a long edge of 1000 would round to height 0, so it is raised to 1.
    const auto rounded = [](double v) { return std::clamp(int(std::lround(v)), 1, kMaxFitSide); };
    return { rounded(w * scale), rounded(h * scale) };
}

Status fit_picture(QImage& picture, const ResizeTarget& fit)
{
    const QSize size = fitted_size(picture.size(), fit);
    if (size == picture.size())
        return success();
    // What a run makes obeys the limit every decode does.
    if (over_limit(size))
        return Error { "the resized picture would be too large: " + std::to_string(size.width()) + " \u00d7 "
            + std::to_string(size.height()) + " pixels, more than the limit of "
            + std::to_string(kMaxPixels / 1'000'000) + " megapixels" };
    QImage resized = resize_picture(picture, size);
    if (resized.isNull())
        return not_enough_memory(size);
    resized.setDotsPerMeterX(picture.dotsPerMeterX());
    resized.setDotsPerMeterY(picture.dotsPerMeterY());
    picture = std::move(resized);
    return success();
}

QImage resize_picture(const QImage& picture, QSize size)
{
    // Opaque: the display's resampler as it is. With alpha it composites over black, which is
    // colour × alpha: resampling alpha alike and dividing gives the straight colour back.
    QImage colour = resample_for_display(picture, size.width(), size.height());
    if (!picture.hasAlphaChannel() || colour.isNull())
        return colour;
    QImage alpha_only = picture.convertToFormat(QImage::Format_Alpha8);
    if (alpha_only.isNull())
        return {};
    // As grey, the alpha bytes pass through the same kernel as the colour; left as Alpha8 they
    // would be read as the transparency of black.
    alpha_only.reinterpretAsFormat(QImage::Format_Grayscale8);
    const QImage alpha = resample_for_display(alpha_only, size.width(), size.height());
    QImage out(size, QImage::Format_RGBA8888);
    if (alpha.isNull() || out.isNull())
        return {};
    for (int y = 0; y < size.height(); ++y) {
        const auto* c = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        const auto* a = reinterpret_cast<const QRgb*>(alpha.constScanLine(y));
        uchar* to = out.scanLine(y);
        for (int x = 0; x < size.width(); ++x, to += 4) {
            const int opacity = qRed(a[x]);
            // Colour 64 at opacity 128 gives (64 × 255 + 64) / 128 = 128. Rounding and the
            // kernel's overshoot can leave colour above opacity, hence the cap; opacity 0 has no
            // colour to recover and cannot be a divisor.
            const auto straight
                = [&](int v) { return opacity == 0 ? 0 : std::min(255, (v * 255 + opacity / 2) / opacity); };
            to[0] = uchar(straight(qRed(c[x])));
            to[1] = uchar(straight(qGreen(c[x])));
            to[2] = uchar(straight(qBlue(c[x])));
            to[3] = uchar(opacity);
        }
    }
    return out;
}

} // namespace quillora
