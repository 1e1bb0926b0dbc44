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
    int rotation = kStartRotation; // degrees counter-clockwise; turns the tiled pattern only
    int transparency = kStartTransparency; // the ink's alpha: 0 invisible, 255 solid
    Layout layout = Layout::Tiled;
};

using TraceFn = std::function<void(const std::string& line)>;

// The rendering after the font has loaded: the layout's work with the given estimated width
// (as estimated_width gives it) and the compositing, onto the source converted to straight RGBA
// (in place where it can be). The single layout traces "image size: " and "text pos: " through
// trace_line (which may be empty).
[[nodiscard]] Result<QImage> stamp_watermark(
    QImage source, Font& font, const WatermarkRequest& request, int estimate, const TraceFn& trace_line);

// The same with the estimate worked out from the request's text.
[[nodiscard]] Result<QImage> stamp_watermark(
    QImage source, Font& font, const WatermarkRequest& request, const TraceFn& trace_line);

} // namespace quillora
