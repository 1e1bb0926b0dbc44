#pragma once

namespace quillora {

struct TextPosition {
    double x = 0;
    double y = 0;
};

// The single line's top-left: (0.6 W, 0.75 H), moved left by the estimated width once when
// that would run past the right edge. No clamping.
[[nodiscard]] TextPosition single_position(int width, int height, int estimated_width);

} // namespace quillora
