#pragma once

#include "watermark/styled_text.h"
#include "watermark/text_engine.h"
#include "watermark/turn.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillora {

struct StampSetup;

// Where the logo and the text stand in a mark, from its top-left: the logo left of the text,
// a gap of half the text height between them, its middle on the middle of the text's lines.
struct MarkGeometry {
    int width = 0;
    int height = 0;
    int logo_x = 0;
    int logo_y = 0;
    QSize logo;
    bool has_text = false; // else the mark is the logo alone
    int text_x = 0; // the text's anchor (its first line's ascender line)
    int text_y = 0;
};

// The geometry of a logo of the given size beside the text (empty text: the logo alone).
[[nodiscard]] MarkGeometry mark_geometry(Font& font, QStringView text, const MarkInks& inks, QSize logo);

// A mark drawn once: straight RGBA, the logo's alpha times the transparency, the text's layers
// (shadow, outline, fill) composited over it in their inks.
struct MarkBlock {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // width × height × 4

    [[nodiscard]] std::span<const std::uint8_t> row(int y) const
    {
        return { rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4,
            static_cast<std::size_t>(width) * 4 };
    }
};

// Draws the mark; logo_pixels is straight RGBA8888 of the geometry's logo size. Throws
// std::bad_alloc when memory runs out.
[[nodiscard]] MarkBlock draw_mark(Font& font, QStringView text, const MarkInks& inks, const QImage& logo_pixels,
    int transparency, const MarkGeometry& geometry);

// A mark with a logo, prepared once for a W × H picture and stamped onto any band of its rows (a RowStamp):
// the single layout's one copy, or the tiled layout's copies on the covering pattern's grid
// (--cover's layer when asked, else the window's 2W × 2H layer), turned as the text is.
class MarkStamp {
public:
    [[nodiscard]] static MarkStamp prepare(const StampSetup& setup);

    // Stamps band (rows [y0, y0 + band.height()) at the picture's full width) and leaves it
    // straight RGBA8888. Throws std::bad_alloc.
    void stamp_rows(QImage& band, int y0) const;

private:
    MarkStamp() = default;
    [[nodiscard]] static MarkStamp single(const StampSetup& setup, int logo_size);
    [[nodiscard]] static MarkStamp tiled(const StampSetup& setup, int logo_size);
    void stamp_row(std::span<std::uint8_t> row, int y, std::vector<std::uint8_t>& scratch) const;

    int width_ = 0;
    MarkBlock block_;
    int left_ = 0; // the single copy's top-left on the picture
    int top_ = 0;
    std::optional<Turn> turn_; // tiled: the reverse turn onto the layer
    int advance_ = 1; // tiled: copies this far apart in a row, every other row moved by half
    int row_step_ = 1;
};

} // namespace quillora
