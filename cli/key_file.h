#pragma once

#include "base/result.h"
#include "invisible/mark_key.h"

#include <filesystem>

namespace quillora {

// A key file as read: the key, and whether people other than its owner may read the file.
struct KeyFile {
    MarkKey key;
    bool readable_by_others = false;
};

// The longest file read as a key: a secret, not a document.
inline constexpr int kMaxKeyFileBytes = 4096;

// The invisible mark's key from a file of 16 to 4096 bytes; the error says why it cannot be one.
[[nodiscard]] Result<KeyFile> read_key_file(const std::filesystem::path& path);

} // namespace quillora
