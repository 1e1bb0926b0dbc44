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

// The installed font for "Family", "Family:Style" (one of the family's style names, "Bold
// Italic") or a fontconfig pattern ("DejaVu Serif:bold"); the family alone gives its regular
// face. An error when no installed family has that name (fontconfig itself would answer with
// some other font) or when the style is none of the family's, listing them.
[[nodiscard]] Result<FontFile> find_installed_font(const std::string& pattern);

// Whether some installed face has this family name, case ignored.
[[nodiscard]] bool is_installed_family(const std::string& family);

// The installed scalable fonts that draw character c, best first (fontconfig's sorted list for
// it). fontconfig is set up on the first call only: text the chosen font covers never gets here.
[[nodiscard]] std::vector<FontFile> fonts_drawing(char32_t c);

} // namespace quillora
