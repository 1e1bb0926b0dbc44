/*
 * Turns arbitrary bytes into printable text, for terminals or as JSON. Both writers walk the input
 * from the front and ask one strict UTF-8 check how long the next sequence is. On 0 they escape a
 * single byte and resume at the next one, so a damaged sequence costs only its own bytes and valid
 * text after it is kept.
 */
#include "base/escape.h"

#include <cstdint>

namespace quillora {

namespace {

    // The length of the valid UTF-8 sequence at the start of text, or 0: no overlong forms,
    // no surrogates, nothing past U+10FFFF.
    std::size_t utf8_length(std::string_view text)
    {
        // The text must not be empty, as byte(0) is read unchecked; both callers loop only while
        // bytes remain.
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
        const std::uint8_t lead = byte(0);
        std::size_t length = 0;
        std::uint32_t low = 0;
        std::uint32_t code = 0;
        if (lead < 0x80)
            return 1;
        // Leads 0xc0 and 0xc1 could only spell code points below 0x80, so they end in the 0
        // branch, as do stray continuation bytes.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            low = 0x80;
            code = lead & 0x1fu;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            low = 0x800;
            code = lead & 0x0fu;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = 0x10000;
            code = lead & 0x07u;
        } else {
            return 0;
        }
        if (text.size() < length)
            return 0;
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xc0u) != 0x80u)
                return 0;
            code = (code << 6) | (byte(i) & 0x3fu);
        }
        // low catches overlong forms: e0 80 80 decodes to 0, below 0x800. ed a0 80 passes that
        // test but decodes to 0xd800, a surrogate.
        if (code < low || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return 0;
        return length;
    }

    void append_hex(std::string& out, std::uint8_t value)
    {
        constexpr char kDigits[] = "0123456789abcdef";
        out += "\\x";
        out += kDigits[value >> 4];
        out += kDigits[value & 0xfu];
    }

    const char* named_escape(char c)
    {
        switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        case '\x1b':
            return "\\e";
        case '\\':
            return "\\\\";
        default:
            return nullptr;
        }
    }

} // namespace

std::string escape_for_terminal(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const char c = bytes.front();
        const auto value = static_cast<std::uint8_t>(c);
        const std::size_t length = utf8_length(bytes);
        // Named escapes go first because a backslash would otherwise be kept as it is; doubled, it
        // keeps a literal \n in the input apart from a real newline.
        if (const char* named = named_escape(c)) {
            out += named;
        } else if (value < 0x20 || value == 0x7f || length == 0) {
            append_hex(out, value);
        } else if (length == 2 && value == 0xc2 && static_cast<std::uint8_t>(bytes[1]) < 0xa0) {
            // A C1 control (U+0080 to U+009F): some terminals obey it as an escape sequence.
            append_hex(out, value);
            // U+0085, stored as c2 85, comes out as \xc2\x85, while c2 a0 is kept.
            append_hex(out, static_cast<std::uint8_t>(bytes[1]));
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}

std::string json_string(std::string_view bytes)
{
    constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8_length(bytes.substr(at));
        const auto byte = static_cast<std::uint8_t>(bytes[at]);
        if (length == 0 || byte < 0x20 || byte == 0x7f) {
            // \u00XX for a control character, \udcXX for a byte that is not UTF-8.
            out += length == 0 ? "\\udc" : "\\u00";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xfu];
            ++at;
            continue;
        }
        if (byte == '"' || byte == '\\')
            out += '\\';
        out.append(bytes.substr(at, length));
        at += length;
    }
    out += '"';
    return out;
}

} // namespace quillora
