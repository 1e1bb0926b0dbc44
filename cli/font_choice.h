#pragma once

#include "base/result.h"
#include "cli/options.h"
#include "watermark/font_lookup.h"

#include <string>

namespace quillora {

// The font file a mark is drawn in: --font's file or family, else the stem in --assets as
// given, else ./assets, else the installed copy's fonts (installed_assets; may be empty). Every
// face that stamps with the batch tool's options finds its font here.
[[nodiscard]] Result<FontFile> font_file_for(const FontChoice& font, const std::string& installed_assets);

} // namespace quillora
