#pragma once

#include "base/result.h"

#include <cstddef>
#include <span>
#include <string>

namespace quillora {

// Checks that a file holds a whole, undamaged TrueType/OpenType font: a known sfnt header,
// every table inside the file, and every table's checksum right. FreeType reads damaged
// files without complaint and draws garbage, so this is done before handing it the bytes.
// In a collection (.ttc) the header and the face face_index are checked. The error says what is
// wrong in plain words; a face that is not there is told by its kind (NoSuchFace, NotACollection).
[[nodiscard]] Status check_sfnt(std::span<const std::byte> data, int face_index = 0);

} // namespace quillora
