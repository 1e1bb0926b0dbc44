#pragma once

#include "watermark/styled_text.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <concepts>
#include <functional>
#include <string>

namespace quillora {

class Font;
class RgbaRows;
struct WatermarkRequest;
struct StampNotes;

// What a stamper is prepared from, once per picture. The font's size may change (a relative size
// is set before, --fit shrink makes it smaller); notes say what was chosen.
struct StampSetup {
    QSize size;
    Font& font;
    const WatermarkRequest& request;
    int estimate = 0; // the text's estimated width (estimated_width)
    // The inks for the mark's area on the picture (the whole picture when tiled), so that
    // --color auto can look at it. Throws std::bad_alloc or std::runtime_error on failure.
    const std::function<MarkInks(QRect area)>& inks_for;
    const std::function<void(const std::string&)>& trace_line; // may be empty
    StampNotes& notes;
};

// The one shape of the three stampers (tiled text, single text, a mark with a logo): prepared
// once for a W × H picture, then stamped onto any band of its rows (rows [y0, y0 + band.height())
// at the picture's full width), which it leaves straight RGBA8888. A picture stamped band by band
// gets the same pixels as one stamped whole. Both throw std::bad_alloc when memory runs out.
template <typename T>
concept RowStamp = requires(const StampSetup& setup, const T& stamp, QImage& band, int y0)
{
    {
        T::prepare(setup)
        } -> std::same_as<T>;
    stamp.stamp_rows(band, y0);
};

// The pass a stamper makes over a band: chunks of rows_per_chunk rows go to the workers as they
// come free, chunk(rows, begin, end) takes each row of [begin, end) from rows (which makes it
// straight RGBA8888 there), and the band says RGBA8888 at the end. Throws std::bad_alloc.
void stamp_band(
    QImage& band, int rows_per_chunk, const std::function<void(const RgbaRows& rows, int begin, int end)>& chunk);

} // namespace quillora
