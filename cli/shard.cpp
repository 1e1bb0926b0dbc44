/*
 * Assigns files to shares of a job by hashing their relative paths.
 */
#include "cli/shard.h"

namespace quillora {

std::uint64_t fnv1a_64(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // Unsigned first: a negative char would sign-extend and flip the hash's upper bits too.
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

bool in_shard(const std::filesystem::path& relative, Shard shard)
{
    return shard.count <= 1
        || fnv1a_64(relative.generic_string()) % static_cast<std::uint64_t>(shard.count)
        == static_cast<std::uint64_t>(shard.index);
}

} // namespace quillora
