#pragma once

#include <QStringView>

namespace quillora {

// The watermark's width guess: 35 per code point with the Unicode property Uppercase,
// 25 per other code point, whatever the font and size.
[[nodiscard]] int estimated_width(QStringView text);

} // namespace quillora
