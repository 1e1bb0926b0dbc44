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

// Writes bytes as the entry name of the open folder, atomically: the complete file appears at
// once or nothing changes. It is staged as ".NAME.quillora-PID-N" in the same folder and renamed
// into place; no symbolic link is followed. With Existing::Keep an entry already there (even one
// that appears while this writes, even a dangling link) is left as it is and the write fails;
// with Replace the entry itself is replaced: a link is replaced by the file, its target untouched.
[[nodiscard]] Status publish_file_at(
    int folder, const std::filesystem::path& name, const QByteArray& bytes, Existing existing);

// The same for path, its folder opened as named.
[[nodiscard]] Status publish_file(const std::filesystem::path& path, const QByteArray& bytes, Existing existing);

// Removes the staging files that killed runs left in the open folder: entries named as
// publish_file_at names them whose process has ended (an unreaped zombie too). Returns how
// many went.
int remove_stale_staging(int folder);

} // namespace quillora
