#include "watermark/logo.h"

#include "base/picture_memory.h"
#include "picture/decode.h"
#include "picture/resize.h"
#include "watermark/rgba_rows.h"
#include "watermark/svg_logo_check.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>

namespace quillora {

namespace {

    // A drawing is text; its size has no reason to come near a photo's.
    constexpr qint64 kMaxSvgBytes = 8 << 20;
    // Bytes enough to see the root element past a prologue and comments.
    constexpr qint64 kSniffBytes = 4096;

    // Whether the bytes begin as an SVG document: markup whose head names an <svg> element.
    bool looks_like_svg(QByteArrayView head)
    {
        // A UTF-8 byte order mark may stand before the markup; it is dropped first, or the test
        // for "<" would fail on it.
        if (head.startsWith("\xef\xbb\xbf"))
            head = head.sliced(3);
        while (!head.isEmpty()
            && (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' || head.front() == '\n'))
            head = head.sliced(1);
        return head.startsWith("<") && head.indexOf("<svg") >= 0;
    }

    std::string sha256_hex(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    }

} // namespace

int logo_height(const LogoSize& size, QSize picture, int text_height)
{
    // 15 percent of a 4000 × 3000 picture gives 0.15 × 3000 = 450. The cap is applied while the
    // height is still a double, so a huge value cannot overflow the int.
    double height = 2.0 * text_height;
    if (size.value > 0)
        height = size.relative ? size.value / 100.0 * std::min(picture.width(), picture.height()) : size.value;
    return std::max(1, static_cast<int>(std::lround(std::min(height, double(kMaxFitSide)))));
}

Result<std::shared_ptr<const Logo>> Logo::load_file(const std::filesystem::path& path)
{
    // A folder, a pipe or a device is no logo (and a pipe would hold the open).
    std::error_code error;
    // A path that does not exist passes this test and is reported by the failed open below.
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return Error { std::filesystem::is_directory(status) ? "it is a folder, not a file"
                                                             : "it is not a regular file" };
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return Error { file.exists() ? "it cannot be read: " + file.errorString().toStdString()
                                     : std::string("the file does not exist") };
    // peek leaves the read position at 0, so the read further down still gets the drawing from its
    // first byte.
    const QByteArray head = file.peek(kSniffBytes);
    if (!looks_like_svg(head)) {
        // A picture: the decoder's own checks of the file before a byte is decoded.
        auto bytes = read_picture_file(path);
        if (!bytes)
            return Error { bytes.error() };
        return from_bytes(*bytes);
    }
    if (file.size() > kMaxSvgBytes)
        return Error { "the SVG drawing is larger than 8 MiB" };
    // One byte past the limit is asked for, so a file that grew after the size test still shows as
    // too large.
    const QByteArray bytes = file.read(kMaxSvgBytes + 1);
    if (bytes.size() > kMaxSvgBytes)
        return Error { "the SVG drawing is larger than 8 MiB" };
    return from_bytes(bytes);
}

Result<std::shared_ptr<const Logo>> Logo::from_bytes(const QByteArray& bytes)
{
    std::shared_ptr<Logo> logo(new Logo);
    logo->digest_ = sha256_hex(bytes);
    if (looks_like_svg(QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), kSniffBytes)))) {
        if (bytes.size() > kMaxSvgBytes)
            return Error { "the SVG drawing is larger than 8 MiB" };
        // What the drawing holds is checked before the renderer reads a byte of it.
        const auto drawn = check_svg_logo(bytes);
        if (!drawn)
            return Error { drawn.error() };
        const QSvgRenderer renderer(bytes);
        const QRectF box = renderer.viewBoxF();
        if (!renderer.isValid() || !(box.width() > 0) || !(box.height() > 0) || !std::isfinite(box.width())
            || !std::isfinite(box.height()))
            return Error { "it is no SVG drawing that can be drawn (damaged, or without a size)" };
        logo->svg_ = bytes;
        logo->drawn_ = *drawn;
        logo->aspect_ = box.width() / box.height();
        return std::shared_ptr<const Logo>(std::move(logo));
    }
    auto decoded = decode_picture_bytes(bytes);
    if (!decoded)
        return Error { decoded.error() };
    const QSize size = decoded->image.size();
    logo->raster_ = to_straight_rgba(std::move(decoded->image));
    if (logo->raster_.isNull())
        return not_enough_memory(size);
    logo->aspect_ = double(logo->raster_.width()) / logo->raster_.height();
    return std::shared_ptr<const Logo>(std::move(logo));
}

int Logo::width_at(int height) const
{
    return std::max(1, static_cast<int>(std::lround(std::min(height * aspect_, double(kMaxFitSide)))));
}

Result<QImage> Logo::render(int height) const
{
    const QSize size(width_at(height), std::max(1, height));
    try {
        if (!is_vector()) {
            if (size == raster_.size())
                return raster_;
            QImage scaled = to_straight_rgba(resize_picture(raster_, size));
            if (scaled.isNull())
                return not_enough_memory(size);
            return scaled;
        }
        // The work is bounded as a picture's pixels are: elements drawn times the pixels.
        const std::int64_t pixels = std::int64_t(size.width()) * size.height();
        if (over_limit(size))
            return Error { "the logo would be too large: " + std::to_string(size.width()) + " \u00d7 "
                + std::to_string(size.height()) + " pixels, more than the limit of "
                + std::to_string(kMaxPixels / 1'000'000) + " megapixels" };
        if (drawn_ * pixels > kMaxSvgWork)
            return Error { "the SVG logo draws " + std::to_string(drawn_) + " elements, too many to draw at "
                + std::to_string(size.width()) + " \u00d7 " + std::to_string(size.height()) + " pixels" };
        // QPainter draws into premultiplied pixels only; the drawing is turned straight once, here.
        auto canvas = new_picture(size, QImage::Format_ARGB32_Premultiplied);
        if (!canvas)
            return Error { canvas.error() };
        canvas->fill(Qt::transparent);
        {
            QSvgRenderer renderer(svg_);
            QPainter painter(&*canvas);
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        return converted_picture(*canvas, QImage::Format_RGBA8888);
    } catch (const std::bad_alloc&) {
        return not_enough_memory(size);
    }
}

} // namespace quillora
