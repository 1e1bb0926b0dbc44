/*
 * Reads a small regular file, has mark_key make a key of its bytes, and returns the key with a
 * flag for read permission of group or others.
 */
#include "cli/key_file.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace quillora {

namespace fs = std::filesystem;

Result<KeyFile> read_key_file(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error)
        return Error { error.message() };
    // Turned away before fopen, which could wait on a pipe for a writer; a link to a regular file
    // passes, as status follows links.
    if (!fs::is_regular_file(status))
        return Error { "not a file" };
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return Error { std::strerror(errno) };
    // One byte beyond the longest key tells a file too long from one just long enough.
    QByteArray secret(kMaxKeyFileBytes + 1, '\0');
    // A file of 5000 bytes gives 4097 here and is refused below; one of 4096 passes.
    const std::size_t got = std::fread(secret.data(), 1, static_cast<std::size_t>(secret.size()), file.get());
    if (std::ferror(file.get()))
        return Error { std::strerror(errno) };
    if (got > static_cast<std::size_t>(kMaxKeyFileBytes))
        return Error { "longer than " + std::to_string(kMaxKeyFileBytes) + " bytes: a key file holds only the secret" };
    // Without this the zero filling would go into the key.
    secret.truncate(static_cast<qsizetype>(got));
    auto key = mark_key(secret);
    if (!key)
        return Error { key.error() };
    const fs::perms others = fs::perms::group_read | fs::perms::others_read;
    // Mode 0640 sets the flag, 0600 does not; the key is returned either way.
    return KeyFile { *key, (status.permissions() & others) != fs::perms::none };
}

} // namespace quillora
