#pragma once

#include <QImage>

namespace quillora {

// A copy of the picture at width × height for display: bicubic (Keys, a = -0.5) with the
// kernel widened when shrinking, nearest neighbour for palette and one-bit pictures;
// transparent parts shown over black. A null image when a side is 0 or memory runs out.
[[nodiscard]] QImage resample_for_display(const QImage& picture, int width, int height);

// The picture at natural size in a form the canvas draws (transparent parts over black).
[[nodiscard]] QImage display_form(const QImage& picture);

} // namespace quillora
