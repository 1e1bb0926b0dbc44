/*
 * Matches a pattern against a relative path by recursion: each step uses up the front of the
 * pattern, and a star tries every length it may cover. The public function repeats this for each
 * tail that starts at a name.
 */
#include "cli/glob.h"

#include <cctype>

namespace quillora {

namespace {

    bool same_letter(char a, char b)
    {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    }

    // Whole-string match; patterns are short, so plain backtracking is fine.
    bool matches(std::string_view pattern, std::string_view text)
    {
        if (pattern.empty())
            return text.empty();
        // Must come before the single star, which would stop at a slash.
        if (pattern.starts_with("**")) {
            std::string_view rest = pattern.substr(2);
            const bool folders = rest.starts_with('/');
            if (folders && matches(rest.substr(1), text))
                return true; // "**/" standing for no folder at all
            for (std::size_t at = 0; at <= text.size(); ++at)
                if (matches(rest, text.substr(at)))
                    return true;
            return false;
        }
        if (pattern.front() == '*') {
            for (std::size_t at = 0; at <= text.size(); ++at) {
                if (matches(pattern.substr(1), text.substr(at)))
                    return true;
                if (at < text.size() && text[at] == '/')
                    break;
            }
            return false;
        }
        if (text.empty())
            return false;
        if (pattern.front() == '?')
            return text.front() != '/' && matches(pattern.substr(1), text.substr(1));
        return same_letter(pattern.front(), text.front()) && matches(pattern.substr(1), text.substr(1));
    }

} // namespace

bool glob_matches_ending(std::string_view pattern, std::string_view path)
{
    std::size_t at = 0;
    for (;;) {
        if (matches(pattern, path.substr(at)))
            return true;
        const std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos)
            return false;
        at = slash + 1;
    }
}

} // namespace quillora
