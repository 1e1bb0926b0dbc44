#pragma once

#include "base/result.h"
#include "base/settings.h"
#include "watermark/draw_text.h"
#include "watermark/tiled_layout.h"
#include "watermark/text_engine.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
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

// The same watermark prepared once for a picture of the given size, then stamped onto bands of
// its rows, so the whole picture never has to exist: every band gets the pixels stamp_watermark
// gives those rows of the whole picture, whatever the bands and the worker count. The single
// line's mask covers only the box its glyphs reach.
class BandStamp {
public:
    // Renders what the layout needs and traces as stamp_watermark does.
    [[nodiscard]] static Result<BandStamp> prepare(
        QSize size, Font& font, const WatermarkRequest& request, int estimate, const TraceFn& trace_line);
    [[nodiscard]] static Result<BandStamp> prepare(
        QSize size, Font& font, const WatermarkRequest& request, const TraceFn& trace_line);

    // Stamps band, rows [y0, y0 + band.height()) of the picture at its full width in the format
    // the decoded picture has, and leaves it straight RGBA8888.
    [[nodiscard]] Status stamp(QImage& band, int y0) const;

private:
    BandStamp() = default;
    QSize size_;
    std::optional<TiledStamp> tiled_;
    MaskWindow single_;
};

} // namespace quillora
