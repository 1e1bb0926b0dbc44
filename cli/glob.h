#pragma once

#include <string_view>

namespace quillora {

// Whether a relative path ("day1/IMG_0001.JPG") ends with what the pattern describes, ASCII
// case ignored: `*` is any run of characters within one name, `?` one character, `**` any run
// of whole folders ("**/" also none). The pattern matches the whole path or a tail of it that
// starts at a name, so "*.jpg" takes every JPEG at any depth and "raw/*" the files of any
// folder named raw.
[[nodiscard]] bool glob_matches_ending(std::string_view pattern, std::string_view path);

} // namespace quillora
