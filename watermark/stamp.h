#pragma once

#include "base/result.h"
#include "base/settings.h"
#include "watermark/mark_style.h"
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
    // Above 0: the font size is this percent of the picture's shorter side (relative_font_size)
    // and font_size is not used.
    double relative_size = 0;
    MarkStyle style {};
    Placement placement {}; // the single layout only
    CoverPattern cover {}; // the tiled layout only
};

// What a stamp chose for its picture, for a verbose report.
struct StampNotes {
    int font_size = 0; // the size drawn
    int shrunk_from = 0; // the size asked for, when the line was made smaller to fit; else 0
    Rgba fill = kWhite; // the fill colour, as --color auto chose it
};

using TraceFn = std::function<void(const std::string& line)>;

// The rendering after the font has loaded: the layout's work with the given estimated width
// (as estimated_width gives it) and the compositing, onto the source converted to straight RGBA
// (in place where it can be). The single layout traces "image size: " and "text pos: " through
// trace_line (which may be empty).
// With a relative size or a fit that shrinks, the font's size is changed; notes (when given)
// say what was chosen.
[[nodiscard]] Result<QImage> stamp_watermark(QImage source, Font& font, const WatermarkRequest& request, int estimate,
    const TraceFn& trace_line, StampNotes* notes = nullptr);

// The same with the estimate worked out from the request's text.
[[nodiscard]] Result<QImage> stamp_watermark(
    QImage source, Font& font, const WatermarkRequest& request, const TraceFn& trace_line, StampNotes* notes = nullptr);

} // namespace quillora
