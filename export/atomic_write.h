#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>

#include <filesystem>

namespace quillora {

// Replaces the file at path with bytes, or leaves whatever was there untouched and no
// temporary file behind. The error says why in plain words ("No space left on device").
[[nodiscard]] Status write_file_atomically(const QString& path, const QByteArray& bytes);

enum class Existing { Replace, Keep };

// Writes bytes to path atomically: the complete file appears at once or nothing changes. With
// Existing::Keep a file already at path (even one that appears while this writes) is left as it
// is and the write fails; with Replace it is replaced.
[[nodiscard]] Status publish_file(const std::filesystem::path& path, const QByteArray& bytes, Existing existing);

} // namespace quillora
