#pragma once

#include "watermark/alpha_mask.h"
#include "watermark/mark_style.h"
#include "watermark/styled_text.h"
#include "watermark/text_engine.h"
#include "watermark/turn.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillora {

// The text block as the layer sees it: every row of the grid is the same string, so its lines
// repeat with a period of `pattern` lines. pattern[j] names the raster of line j of a row, or -1
// for a line that draws nothing (the empty line after every row). With several inks (shadow,
// outline, fill, bottom first), each raster holds their coverage interleaved, ink k of pixel i
// at coverage[i × inks + k], all on one box.
struct TiledLines {
    std::vector<LineRaster> rasters;
    std::vector<int> pattern;
    std::vector<Rgba> inks { kWhite };
};

// Which layer rows the grid paints and with what alpha, without holding the layer. A layer
// row is empty, one raster row painted once, or several raster rows (lines whose glyphs
// reach into their neighbours) painted in line order as drawing the block would. Equal
// combinations share one buffer, and they repeat with the rows, so few are ever built.
class LayerRows {
public:
    LayerRows(const TiledLines& lines, int rows, int line_pitch, int layer_width, int layer_height);

    // One layer row as seen from outside: alpha for [x0, x0 + width), 0 elsewhere (with
    // several inks, interleaved as the rasters are).
    struct Span {
        const std::uint8_t* alpha = nullptr;
        int x0 = 0;
        int width = 0;
    };

    // The layer's rows, 2H of them.
    [[nodiscard]] const Span* rows() const { return rows_.data(); }
    // Whether any row paints anything: a few distinct buffers, looked at once.
    [[nodiscard]] bool paints() const;

private:
    struct Buffer {
        int x0 = 0;
        std::vector<std::uint8_t> alpha;
    };
    std::vector<Buffer> buffers_;
    std::vector<Span> rows_;
};

// The lines of one grid row (normally one), each distinct line rasterised once, then the empty
// line that follows every row.
[[nodiscard]] TiledLines row_lines(Font& font, const QString& row, const ClipRect& clip);

// The same with outline and shadow (the shadow's offset on the layer): each distinct line styled
// once, its inks interleaved.
[[nodiscard]] TiledLines styled_row_lines(
    Font& font, const QString& row, const ClipRect& clip, const MarkInks& inks, Offset shadow);

// A text of several lines as stacked copies: line j of every grid row is line j of the text
// shaped once and repeated across a layer of the given width, so the copies' lines line up.
[[nodiscard]] TiledLines stacked_lines(Font& font, QStringView text, int layer_width, const ClipRect& clip);

// The same with outline and shadow.
[[nodiscard]] TiledLines styled_stacked_lines(
    Font& font, QStringView text, int layer_width, const ClipRect& clip, const MarkInks& inks, Offset shadow);

// Copies of one block's coverage (left and top at 0) pasted along a row of the given width,
// `advance` apart from x = shift, their layers interleaved.
LineRaster pasted_row(const std::vector<AlphaMask>& block, int width, int advance, int shift);

} // namespace quillora
