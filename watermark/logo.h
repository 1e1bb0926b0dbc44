#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quillora {

// How tall the logo is drawn: pixels, or percent of the picture's shorter side; 0 (the start
// value) is twice the text's height.
struct LogoSize {
    double value = 0;
    bool relative = false;
};

// The logo's height on a picture of the given size whose text is text_height pixels high
// (at least 1 pixel).
[[nodiscard]] int logo_height(const LogoSize& size, QSize picture, int text_height);

// A logo as the user gave it, read and checked once and shared by every worker: a picture
// with alpha (decoded by our own decoder, with its limits) kept at its own size, or an SVG
// drawing that is rendered afresh at each size asked, so it is never enlarged from a raster.
class Logo {
public:
    // A file that is neither a picture we decode nor an SVG that draws is an error saying why
    // (without the name, which the caller knows); so is an SVG check_svg_logo refuses.
    [[nodiscard]] static Result<std::shared_ptr<const Logo>> load_file(const std::filesystem::path& path);
    [[nodiscard]] static Result<std::shared_ptr<const Logo>> from_bytes(const QByteArray& bytes);

    // Width over height.
    [[nodiscard]] double aspect() const { return aspect_; }
    [[nodiscard]] bool is_vector() const { return !svg_.isEmpty(); }

    // The logo `height` pixels high, its width by the aspect (at least 1), as straight RGBA8888:
    // a raster resampled with the web copy's antialiased kernel, a drawing rendered at that size.
    // The "not enough memory" error when the pixels cannot be had; for a drawing also an error
    // past the pixel limit or past kMaxSvgWork, so no size makes it draw without end.
    [[nodiscard]] Result<QImage> render(int height) const;

    // The width drawn at the given height.
    [[nodiscard]] int width_at(int height) const;

    // SHA-256 of the file's bytes, in hexadecimal: what the rerun recipe records.
    [[nodiscard]] const std::string& digest() const { return digest_; }

private:
    Logo() = default;
    QImage raster_; // straight RGBA8888 at its own size, for a picture
    QByteArray svg_; // the drawing's bytes, for an SVG
    double aspect_ = 1;
    std::int64_t drawn_ = 0; // elements a drawing draws
    std::string digest_;
};

} // namespace quillora
