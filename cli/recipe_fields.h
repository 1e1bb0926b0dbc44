#pragma once

#include "watermark/mark_style.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora {

// The fields of a recipe, as the options that change the output add them ("size", "40").
class RecipeFields {
public:
    void add(std::string_view name, std::string value) { fields_.emplace_back(name, std::move(value)); }

    // One "name=value" a line, in the order outputs have always been written with, so that a
    // recipe stays the same text for the same options; fields of other names after them.
    [[nodiscard]] std::string text() const;

private:
    std::vector<std::pair<std::string_view, std::string>> fields_;
};

// A colour as a recipe writes it: "255,255,255,255".
[[nodiscard]] std::string recipe_color(const Rgba& color);

} // namespace quillora
