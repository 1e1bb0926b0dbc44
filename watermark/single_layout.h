#pragma once

#include "watermark/alpha_mask.h"
#include "watermark/mark_style.h"

#include <QImage>
#include <QSize>

#include <functional>
#include <string>
#include <vector>

namespace quillora {

struct StampSetup;

struct TextPosition {
    double x = 0;
    double y = 0;
};

// The single line's top-left: (0.6 W, 0.75 H), moved left by the estimated width once when
// that would run past the right edge. No clamping.
[[nodiscard]] TextPosition single_position(int width, int height, int estimated_width);

// Writes the window's two trace lines of the single layout: "image size: " and "text pos: ".
void trace_single_place(
    const std::function<void(const std::string&)>& trace_line, QSize size, const TextPosition& position);

// The single line prepared once for a picture (a RowStamp): its layers, one per ink of
// mark_layers, over the area its glyphs (and outline and shadow) reach.
class SingleStamp {
public:
    [[nodiscard]] static SingleStamp prepare(const StampSetup& setup);

    void stamp_rows(QImage& band, int y0) const;

private:
    SingleStamp() = default;
    int left_ = 0;
    int top_ = 0;
    std::vector<AlphaMask> layers_;
    std::vector<Rgba> inks_;
};

} // namespace quillora
