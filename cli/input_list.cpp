/*
 * Splits a stream into paths at newlines or NUL bytes, reading it in blocks of 64 KiB. The entry
 * under way stays in line between blocks, so one may straddle two reads, and end_line moves it
 * into paths at each separator.
 */
#include "cli/input_list.h"

#include <cerrno>
#include <cstring>

namespace quillora {

Result<std::vector<std::string>> read_input_list(std::FILE* stream, bool null_separated)
{
    const char separator = null_separated ? '\0' : '\n';
    std::vector<std::string> paths;
    std::string line;
    const auto end_line = [&]() -> Status {
        if (line.empty())
            return success();
        if (paths.size() == kMaxListEntries)
            return Error { "the list names more than " + std::to_string(kMaxListEntries) + " files" };
        paths.push_back(std::move(line));
        // A moved-from string's content is unspecified, and the next entry must start empty.
        line.clear();
        return success();
    };
    char buffer[1 << 16];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream)) {
        for (std::size_t at = 0; at < n;) {
            const void* found = std::memchr(buffer + at, separator, n - at);
            const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - buffer) : n;
            // Checked before the append, so line stays within the limit even when no separator
            // comes.
            if (line.size() + (end - at) > kMaxListLine)
                return Error { "entry " + std::to_string(paths.size() + 1) + " is longer than "
                    + std::to_string(kMaxListLine) + " bytes, the longest a path can be" };
            line.append(buffer + at, end - at);
            if (!found)
                break;
            if (const Status ended = end_line(); !ended)
                return Error { ended.error() };
            at = end + 1;
        }
    }
    // fread returns 0 on failure as at the end, and a list cut short must not pass for a whole
    // one.
    if (std::ferror(stream))
        return Error { std::strerror(errno) };
    // The last entry may lack a separator.
    if (const Status ended = end_line(); !ended)
        return Error { ended.error() };
    return paths;
}

} // namespace quillora
