#pragma once

#include "watermark/styled_text.h"
#include "watermark/text_engine.h"

#include <QImage>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

namespace quillora {

// What the tiled pattern is made of, apart from the text and its ink.
struct StampNotes;

struct TiledPattern {
    int estimated_width = 0; // one copy of the text and its blank, in layer pixels
    int font_size = 0; // sets the number of rows
    int rotation = 0; // degrees counter-clockwise
    // A text of several lines as a block per copy: copies of each line `advance` apart (the
    // widest line and a blank), the block's lines one under another, rows a block and an empty
    // line apart. Else (and always for one line) the window's text block.
    bool stacked_lines = false;
};

// The grid of the tiled layout on its 2W × 2H layer.
struct TiledGrid {
    int columns = 0; // 2W / estimated width
    int rows = 0; // 2H / font size
    int line_pitch = 0; // ascender + 4; row r stands at y = 2 r × line_pitch
};

[[nodiscard]] TiledGrid tiled_grid(int width, int height, const TiledPattern& pattern, int ascender);

// One row of the text block: the text and a blank, columns times.
[[nodiscard]] QString tiled_row_text(QStringView text, int columns);

// The covering pattern: its layer is the bounding box of the picture turned back onto it (so
// every angle and aspect is covered), copies of the text block stand `advance` apart (the
// block's styled ink width and gap_x text heights) in rows `row_step` apart (its height and
// gap_y text heights), every other row moved by half an advance. Text height: ascender + descender.
struct CoverGrid {
    int layer_width = 0;
    int layer_height = 0;
    int advance = 0;
    int row_step = 0;
    int rows = 0;
};

[[nodiscard]] CoverGrid cover_grid(
    int width, int height, int rotation, const TextBox& block, int text_height, const CoverPattern& pattern);

struct TiledLines;
struct StampSetup;

// The tiled pass prepared once for a W × H picture, then run on any rows of it (a RowStamp).
// Throws std::bad_alloc when memory runs out, as stamp_rows does.
class TiledStamp {
public:
    // The request's tiled mark: the window's grid (TiledPattern) or the covering one (--cover),
    // in the inks of the whole picture.
    [[nodiscard]] static TiledStamp prepare(const StampSetup& setup);
    // The window's grid of the text in the given inks: with an outline or a shadow the row is
    // styled once (its layers each their own alpha on the layer, in mark_layers' order) and
    // composited in that order in the same pass. The shadow's offset is on the picture,
    // whatever the turn.
    [[nodiscard]] static TiledStamp grid(
        int width, int height, Font& font, QStringView text, const TiledPattern& pattern, const MarkInks& inks);
    // The covering pattern (CoverGrid) in the given inks.
    [[nodiscard]] static TiledStamp covering(int width, int height, Font& font, QStringView text, int rotation,
        const CoverPattern& pattern, const MarkInks& inks);
    // From an already rasterised row, as stamp_tiled_rows draws it.
    [[nodiscard]] static TiledStamp from_row(
        int width, int height, const LineRaster& row, int rows, int line_pitch, int rotation, std::uint8_t ink);
    ~TiledStamp();
    TiledStamp(TiledStamp&&) noexcept;
    TiledStamp& operator=(TiledStamp&&) noexcept;

    // Stamps band, which holds rows [y0, y0 + band.height()) of the picture at its full width,
    // and leaves it straight RGBA8888.
    void stamp_rows(QImage& band, int y0) const;

private:
    struct LayerSize {
        int width = 0; // 0: 2W × 2H
        int height = 0;
    };
    TiledStamp(int width, int height); // draws nothing
    // The stamp as it is, its notes saying why when it puts no pixel on the picture.
    static TiledStamp said_if_blank(TiledStamp stamp, StampNotes& notes);
    [[nodiscard]] static TiledStamp drawing(
        int width, int height, const TiledLines& lines, int rows, int line_pitch, int rotation, LayerSize layer);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Stamps the tiled watermark onto the picture (W × H, left as straight RGBA8888) in place: the grid
// drawn on a 2W × 2H layer, turned counter-clockwise by the pattern's rotation about (W, H) with
// nearest-neighbour sampling and cropped at (W / 2, H / 2), in the given inks. The layer is never
// materialised: every row is the same string, so its line (or each distinct line, for a text with
// line breaks) is rasterised once and every output pixel maps back onto it. Throws std::bad_alloc
// when memory runs out.
void stamp_tiled(QImage& picture, Font& font, QStringView text, const TiledPattern& pattern, const MarkInks& inks);

// The same work from an already rasterised row (clipped or not): rows copies of it anchored at
// (0, 2 r × line_pitch) on the 2W × 2H layer, later rows painted over earlier ones where they
// overlap, then turned, cropped and composited in one pass over the picture's rows.
void stamp_tiled_rows(QImage& picture, const LineRaster& row, int rows, int line_pitch, int rotation, std::uint8_t ink);

} // namespace quillora
