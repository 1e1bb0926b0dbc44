/*
 * Gathers a recipe's named fields and joins them into text in a fixed order, so the text, and a
 * digest over it, does not depend on the order in which known names were added.
 */
#include "cli/recipe_fields.h"

#include <algorithm>

namespace quillora {

namespace {

    // Earlier outputs carry digests of the fields in this order.
    constexpr std::string_view kFieldOrder[] = { "text", "font", "font file", "font family", "font index", "missing",
        "size", "rotation", "transparency", "layout", "size share", "color", "outline", "shadow", "position", "cover",
        "logo", "logo size", "format", "quality", "subsampling", "resize", "pairs", "metadata" };

} // namespace

std::string RecipeFields::text() const
{
    std::string text;
    // A name added twice gives two lines, in the order added.
    for (const std::string_view name : kFieldOrder)
        for (const auto& [field, value] : fields_)
            if (field == name)
                text.append(name).append("=").append(value).push_back('\n');
    // Names the table lacks follow in the order they were added, so for them that order does
    // change the text.
    for (const auto& [field, value] : fields_)
        if (std::find(std::begin(kFieldOrder), std::end(kFieldOrder), field) == std::end(kFieldOrder))
            text.append(field).append("=").append(value).push_back('\n');
    return text;
}

std::string recipe_color(const Rgba& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

} // namespace quillora
