#pragma once

#include "app/result.h"

#include <QByteArray>

#include <filesystem>

namespace quillora {

enum class Existing { Replace, Keep };

// Writes bytes to path atomically: the complete file appears at once or nothing changes. With
// Existing::Keep a file already at path (even one that appears while this writes) is left as it
// is and the write fails; with Replace it is replaced.
[[nodiscard]] Status publish_file(const std::filesystem::path& path, const QByteArray& bytes, Existing existing);

} // namespace quillora
