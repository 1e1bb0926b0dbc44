#pragma once

#include "base/result.h"
#include "base/settings.h"
#include "watermark/draw_text.h"
#include "watermark/logo.h"
#include "watermark/logo_mark.h"
#include "watermark/mark_style.h"
#include "watermark/single_layout.h"
#include "watermark/tiled_layout.h"
#include "watermark/text_engine.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillora {

enum class Layout { Tiled, Single };

struct WatermarkRequest {
    QString text;
    int font_size = kStartFontSize;
    int rotation = kStartRotation; // degrees counter-clockwise; turns the tiled pattern only
    int transparency = kStartTransparency; // the ink's alpha: 0 invisible, 255 solid
    Layout layout = Layout::Tiled;
    // Above 0: the font size is this percent of the picture's relative_side (relative_font_size)
    // and font_size is not used.
    double relative_size = 0;
    SizeSide relative_side = SizeSide::Short;
    // Lengths in percent of the text size are resolved against the size the line is drawn at,
    // before --fit shrinks it.
    MarkStyle style {};
    Placement placement {}; // the single layout only
    CoverPattern cover {}; // the tiled layout only
    // A logo beside the text (or alone, for an empty text): the two form one mark. The text's
    // colour, outline and shadow are not the logo's, which keeps its own colours.
    std::shared_ptr<const Logo> logo {};
    LogoSize logo_size {};
    // The tiled layout with a text of several lines: each copy's lines stacked, one block a row
    // (as a single line covers), rather than the window's text block, whose rows hold the lines
    // one under another down a single column.
    bool stacked_lines = false;
};

// What a stamp chose for its picture, for a verbose report.
struct StampNotes {
    int font_size = 0; // the size drawn
    int shrunk_from = 0; // the size asked for, when the line was made smaller to fit; else 0
    Rgba fill = kWhite; // the fill colour, as --color auto chose it
    // The text's fields that came out empty ("{artist}"), as the road that filled them says.
    std::vector<std::string> empty_fields {};
    // Why the mark puts no pixel on the picture, as its stamper knows once prepared; empty
    // when it draws.
    std::string draws_nothing {};
    bool too_long_for_a_row = false; // a tiled row holds no whole copy: --cover would draw it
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

// What prepare knows of the picture beyond its size.
struct PictureView {
    const QImage* whole = nullptr; // the picture, for --color auto; without it auto is an error
};

// The same watermark prepared once for a picture of the given size, then stamped onto bands of
// its rows, so the whole picture never has to exist: every band gets the pixels stamp_watermark
// gives those rows of the whole picture, whatever the bands and the worker count. It holds the
// layout's RowStamp: TiledStamp, SingleStamp, or MarkStamp when there is a logo.
class BandStamp {
public:
    // Renders what the layout needs and traces as stamp_watermark does. A colour chosen from the
    // picture (style.auto_color) needs view.whole.
    [[nodiscard]] static Result<BandStamp> prepare(QSize size, Font& font, const WatermarkRequest& request,
        int estimate, const TraceFn& trace_line, StampNotes* notes = nullptr, PictureView view = {});
    [[nodiscard]] static Result<BandStamp> prepare(
        QSize size, Font& font, const WatermarkRequest& request, const TraceFn& trace_line);

    // Stamps band, rows [y0, y0 + band.height()) of the picture at its full width in the format
    // the decoded picture has, and leaves it straight RGBA8888.
    [[nodiscard]] Status stamp(QImage& band, int y0) const;

private:
    using Stamper = std::variant<TiledStamp, SingleStamp, MarkStamp>;
    BandStamp(QSize size, Stamper stamper);
    QSize size_;
    Stamper stamper_;
};

} // namespace quillora
