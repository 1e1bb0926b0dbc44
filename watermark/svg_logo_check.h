#pragma once

#include "base/result.h"

#include <QByteArray>

#include <cstdint>

namespace quillora {

// The most elements an SVG logo may draw, counting each <use> as what it repeats, and the most
// work (elements drawn × pixels of the logo) one rendering may take: a logo is a few hundred
// shapes, and these bound its drawing time as the pixel limit bounds a picture's.
inline constexpr std::int64_t kMaxSvgElements = 20'000;
inline constexpr std::int64_t kMaxSvgWork = std::int64_t(20'000'000'000);

// What an SVG logo may hold, checked before the drawing is parsed for rendering: no text (our
// fonts do not reach an SVG renderer), nothing from another file (an <image> only as data: of
// a picture within the pixel limit, every other reference inside the document), no XML entity
// declarations, no filters, at most kMaxSvgElements drawn, nesting and styles of modest size.
// Gives the number of elements drawn, or the reason in words.
[[nodiscard]] Result<std::int64_t> check_svg_logo(const QByteArray& bytes);

} // namespace quillora
