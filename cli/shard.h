#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quillora {

// One share of a large job: the files whose stable hash modulo count is index.
struct Shard {
    int index = 0;
    int count = 1;
};

// FNV-1a, 64 bits (offset basis 14695981039346656037, prime 1099511628211), over bytes: the
// same on every machine and in every version, so shares never move between runs.
[[nodiscard]] std::uint64_t fnv1a_64(std::string_view bytes);

// Whether a file belongs to the share: FNV-1a 64 of its path below the INPUT folder (the bytes
// of its names joined by '/', as found or listed) modulo the count is the share's index.
[[nodiscard]] bool in_shard(const std::filesystem::path& relative, Shard shard);

} // namespace quillora
