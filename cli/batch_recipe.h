#pragma once

#include "base/result.h"
#include "cli/options.h"
#include "cli/watermark_file.h"
#include "watermark/font_lookup.h"
#include "watermark/logo.h"

#include <memory>
#include <string>

namespace quillora {

// The font file a run uses: --font's file or family, else the stem in --assets as given, else
// ./assets, else the installed copy's fonts (installed_assets, which may be empty).
[[nodiscard]] Result<FontFile> batch_font_file(const BatchOptions& options, const std::string& installed_assets);

// What every picture of a run is given: the mark's request, the encoding, the text's fields
// and the size to scale to. Every face that stamps with the batch tool's options builds it here.
[[nodiscard]] PictureRecipe batch_recipe(const BatchOptions& options, const std::shared_ptr<const Logo>& logo);

} // namespace quillora
