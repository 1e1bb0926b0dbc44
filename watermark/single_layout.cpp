#include "watermark/single_layout.h"

namespace quillora {

TextPosition single_position(int width, int height, int estimated_width)
{
    // Double products of the whole numbers: 109 × 0.6 is 65.39999999999999, not 65.4.
    TextPosition position { width * 0.6, height * 0.75 };
    // One correction, no clamping: a wide estimate may put x left of the picture.
    if (position.x + estimated_width > width)
        position.x -= estimated_width;
    return position;
}

} // namespace quillora
