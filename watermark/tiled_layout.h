#pragma once

#include "watermark/text_engine.h"

#include <QImage>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

namespace quillora {

// What the tiled pattern is made of, apart from the text and its ink.
struct TiledPattern {
    int estimated_width = 0; // one copy of the text and its blank, in layer pixels
    int font_size = 0; // sets the number of rows
    int rotation = 0; // degrees counter-clockwise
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

struct TiledLines;

// The tiled pass prepared once for a W × H picture, then run on any rows of it: a picture stamped
// band by band gets the same pixels as one stamped whole. Throws std::bad_alloc when memory runs
// out, as stamp_rows does.
class TiledStamp {
public:
    // The grid of the text as stamp_tiled draws it.
    TiledStamp(int width, int height, Font& font, QStringView text, const TiledPattern& pattern, std::uint8_t ink);
    // From an already rasterised row, as stamp_tiled_rows draws it.
    TiledStamp(int width, int height, const LineRaster& row, int rows, int line_pitch, int rotation, std::uint8_t ink);
    ~TiledStamp();
    TiledStamp(TiledStamp&&) noexcept;
    TiledStamp& operator=(TiledStamp&&) noexcept;

    // Stamps band, which holds rows [y0, y0 + band.height()) of the picture at its full width,
    // and leaves it straight RGBA8888.
    void stamp_rows(QImage& band, int y0) const;

private:
    TiledStamp(
        int width, int height, const TiledLines& lines, int rows, int line_pitch, int rotation, std::uint8_t ink);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Stamps the tiled watermark onto the picture (W × H, left as straight RGBA8888) in place: the grid
// drawn on a 2W × 2H layer, turned counter-clockwise by the pattern's rotation about (W, H) with
// nearest-neighbour sampling and cropped at (W / 2, H / 2). The layer is never materialised:
// every row is the same string, so its line (or each distinct line, for a text with line
// breaks) is rasterised once and every output pixel maps back onto it. Throws std::bad_alloc
// when memory runs out.
void stamp_tiled(QImage& picture, Font& font, QStringView text, const TiledPattern& pattern, std::uint8_t ink);

// The same work from an already rasterised row (clipped or not): rows copies of it anchored at
// (0, 2 r × line_pitch) on the 2W × 2H layer, later rows painted over earlier ones where they
// overlap, then turned, cropped and composited in one pass over the picture's rows.
void stamp_tiled_rows(QImage& picture, const LineRaster& row, int rows, int line_pitch, int rotation, std::uint8_t ink);

} // namespace quillora
