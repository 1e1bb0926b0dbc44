#pragma once

#include <filesystem>
#include <string>

namespace quillora {

// The quillora:Recipe an earlier run wrote into a picture file; empty when it has none or the
// file cannot be read.
[[nodiscard]] std::string read_recipe(const std::filesystem::path& path);

} // namespace quillora
