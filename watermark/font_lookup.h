#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace quillora {

// A face in a font file: the file and, in a collection, the face's index.
struct FontFile {
    std::string path;
    int index = 0;
};

// The installed font fontconfig gives for "Family:style" ("DejaVu Serif:bold"); an error when
// no installed family has that name (fontconfig itself would answer with some other font).
[[nodiscard]] Result<FontFile> find_installed_font(const std::string& pattern);

// The installed scalable fonts that draw character c, best first (fontconfig's sorted list for
// it). fontconfig is set up on the first call only: text the chosen font covers never gets here.
[[nodiscard]] std::vector<FontFile> fonts_drawing(char32_t c);

} // namespace quillora
