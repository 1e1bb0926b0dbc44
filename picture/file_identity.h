#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace quillora {

// What tells one state of a file on disk from another without reading it: the same device,
// inode, size and modification time to the nanosecond mean the same bytes as far as we trust.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path now; nothing when it cannot be looked at.
[[nodiscard]] std::optional<FileIdentity> file_identity(const QString& path);

} // namespace quillora
