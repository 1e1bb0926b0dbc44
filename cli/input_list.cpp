/*
 * Reads a stream to its end and cuts the bytes into paths; a read error fails the whole list.
 */
#include "cli/input_list.h"

#include <cerrno>
#include <cstring>

namespace quillora {

Result<std::string> read_stream(std::FILE* stream)
{
    std::string bytes;
    char buffer[1 << 16];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream))
        bytes.append(buffer, n);
    // fread returns 0 at the end and on an error alike; only ferror tells them apart.
    if (std::ferror(stream))
        return Error { std::strerror(errno) };
    return bytes;
}

Result<std::vector<std::string>> read_input_list(std::FILE* stream, bool null_separated)
{
    auto bytes = read_stream(stream);
    if (!bytes)
        return Error { bytes.error() };
    const char separator = null_separated ? '\0' : '\n';
    std::vector<std::string> paths;
    std::size_t at = 0;
    while (at < bytes->size()) {
        std::size_t end = bytes->find(separator, at);
        if (end == std::string::npos)
            end = bytes->size();
        if (end > at)
            paths.push_back(bytes->substr(at, end - at));
        // "a\n\nb" gives a and b; after an unterminated last entry, at passes the size and the
        // loop ends.
        at = end + 1;
    }
    return paths;
}

} // namespace quillora
