#pragma once

#include "base/result.h"
#include "cli/options.h"
#include "metadata/metadata.h"
#include "picture/resize.h"
#include "watermark/font_lookup.h"
#include "watermark/logo.h"
#include "watermark/text_engine.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillora {

// The size a picture of `source` size is written at: its --resize, else its own.
[[nodiscard]] QSize output_size(QSize source, const BatchOptions& options);

// The options as they apply to a copy `scale` times the size of an `output`-sized result: every
// length in pixels scaled, sizes in percent first resolved against the output as the engine
// resolves them, so the copy shows the mark exactly as it is written, scaled.
[[nodiscard]] BatchOptions scaled_options(const BatchOptions& options, QSize output, double scale);

// A picture as the preview shows it: stamped by the batch tool's engine at the preview's size.
struct PreviewFrame {
    QImage image; // straight RGBA, fitted inside the box asked for
    QSize output; // the size the picture is written at
    ResizeTarget target; // what the preview-sized copy was scaled to (--resize WxH gives the same copy)
    double scale = 1; // image size over output size
};

// Renders previews of one picture at a time, keeping what a settings change does not alter: the
// decoded picture, its preview-sized copy, the font and the logo. One thread at a time.
class PreviewRenderer {
public:
    explicit PreviewRenderer(std::string installed_assets = {});

    // The picture at `path` fitted inside box (never enlarged), stamped as `options` would
    // stamp its output, with every length scaled by the same ratio.
    [[nodiscard]] Result<PreviewFrame> render(
        const std::filesystem::path& path, const BatchOptions& options, QSize box);

    // The size the picture at `path` is written at.
    [[nodiscard]] Result<QSize> written_size(const std::filesystem::path& path, const BatchOptions& options);

    // The area `spot` of the output (its own pixels, 100 %) as the engine writes it.
    [[nodiscard]] Result<QImage> render_spot(
        const std::filesystem::path& path, const BatchOptions& options, QRect spot);

private:
    Status load_picture(const std::filesystem::path& path);
    struct Ready {
        Font* font = nullptr;
        std::shared_ptr<const Logo> logo;
    };
    // The picture, the font and the logo a render of these options needs, loaded or kept.
    Result<Ready> ready_for(const std::filesystem::path& path, const BatchOptions& options);
    Result<Font*> font_for(const BatchOptions& options);
    Result<std::shared_ptr<const Logo>> logo_for(const BatchOptions& options);

    std::string installed_assets_;
    std::filesystem::path path_;
    QImage picture_; // decoded, upright
    PictureMetadata metadata_;
    QImage copy_; // picture_ scaled to copy_target_
    ResizeTarget copy_target_;
    std::optional<Font> font_;
    FontFile font_file_;
    std::shared_ptr<const Logo> logo_;
    std::string logo_path_;
};

} // namespace quillora
