#pragma once

#include "base/result.h"
#include "base/settings.h"
#include "watermark/text_engine.h"

#include <QImage>
#include <QString>

#include <functional>
#include <string>

namespace quillora {

enum class Layout { Tiled, Single };

struct WatermarkRequest {
    QString text;
    int font_size = kStartFontSize;
    int rotation = kStartRotation;
    int transparency = kStartTransparency;
    Layout layout = Layout::Tiled;
};

using TraceFn = std::function<void(const std::string& line)>;

// The rendering after the font has loaded: the estimated width, the layout's work and the
// compositing, onto the source converted to straight RGBA (in place where it can be). The single
// layout traces "image size: " and "text pos: " through trace (which may be empty).
[[nodiscard]] Result<QImage> stamp_watermark(
    QImage source, Font& font, const WatermarkRequest& request, const TraceFn& trace);

} // namespace quillora
