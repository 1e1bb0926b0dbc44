/*
 * Words the refusals for oversized pictures and short memory, and holds the pixel limit test.
 */
#include "picture/decode_errors.h"

#include "base/picture_memory.h"

namespace quillora {

// Both sides are widened before multiplying: 50000 × 50000 is 2.5 billion, more than a 32-bit int
// holds.
bool over_limit(QSize size) { return std::int64_t(size.width()) * std::int64_t(size.height()) > kMaxPixels; }

std::string too_large(QSize size)
{
    if (!size.isValid())
        return "the picture is too large: more than the limit of " + std::to_string(kMaxPixels / 1'000'000)
            + " megapixels";
    return "the picture is too large: " + std::to_string(size.width()) + " \u00d7 " + std::to_string(size.height())
        + " pixels, more than the limit of " + std::to_string(kMaxPixels / 1'000'000) + " megapixels";
}

std::string no_memory(QSize size) { return not_enough_memory(size).message; }

} // namespace quillora
