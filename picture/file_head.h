#pragma once

#include <QByteArray>

#include <filesystem>

namespace quillora {

// The first bytes of a regular file, at most `bytes` of them, for telling its format; empty for
// what cannot be read or is no regular file. Never blocks: a pipe put in a picture's place is
// opened without waiting and not read.
[[nodiscard]] QByteArray read_file_head(const std::filesystem::path& path, qsizetype bytes);

} // namespace quillora
