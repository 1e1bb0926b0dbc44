/*
 * Turns preset text into option entries and back, and moves that text to and from disk.
 * read_preset cuts the text into lines and each line at its first "=", then takes the value either
 * as typed or through the TOML parser. preset_text writes a value bare only if reads_back_unquoted
 * finds that the reader would return it unchanged, and otherwise as an escaped string. The two
 * sides therefore have to change together: a new rule in trim, comment_start or read_preset may
 * need a matching one in the writer.
 */
#include "cli/preset.h"

#include "cli/own_files.h"

#include <QFile>

#include <toml++/toml.h>

namespace quillora {

namespace {

    constexpr qint64 kMaxPresetBytes = 1 << 20;

    bool blank(char c) { return c == ' ' || c == '\t'; }

    // Dropping "\r" as well lets files with CRLF line ends read like those with LF, since lines
    // are cut at "\n" alone.
    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && (blank(text.front()) || text.front() == '\r'))
            text.remove_prefix(1);
        while (!text.empty() && (blank(text.back()) || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    }

    // Where an unquoted value's comment starts: a "#" after a blank.
    std::size_t comment_start(std::string_view value)
    {
        // Starts at 1 because each test looks at the character before. So "#fff" is kept whole as
        // a value, "a#b" holds no comment, and "a #b" has one at index 2.
        for (std::size_t i = 1; i < value.size(); ++i)
            if (value[i] == '#' && blank(value[i - 1]))
                return i;
        return std::string_view::npos;
    }

    // A quoted value through TOML's rules for strings, with anything after it a comment.
    Result<std::string> quoted_value(std::string_view value)
    {
        try {
            // The value is parsed as a one-line document with the made-up key v, so TOML itself
            // handles escapes and a trailing "# note". Other text after the closing quote is a
            // parse error.
            const toml::table table = toml::parse("v = " + std::string(value));
            if (const auto* text = table["v"].as_string())
                return text->get();
        } catch (const toml::parse_error& failure) {
            return Error { "the quoted value is not a TOML string (" + std::string(failure.description()) + ")" };
        }
        return Error { "the quoted value is not a TOML string" };
    }

    // Whether read_preset gives this value back as it is when written unquoted.
    bool reads_back_unquoted(std::string_view value)
    {
        // Each test matches something the reader would alter: outer blanks are trimmed, a leading
        // quote goes to the TOML parser, and a "#" after a blank cuts the value. An empty value is
        // written as "".
        if (value.empty() || value != trim(value) || value.front() == '"' || value.front() == '\''
            || comment_start(value) != std::string_view::npos)
            return false;
        // A line break would split the entry in two. The cast keeps UTF-8 bytes from 0x80 up from
        // counting as negative, and so as control characters, where char is signed.
        for (const char c : value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return false;
        return true;
    }

    // A TOML basic string on one line: toml++'s own printer turns a line break into a
    // multi-line string, which a preset's one line cannot hold.
    std::string basic_string(std::string_view value)
    {
        std::string out = "\"";
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\t') {
                out += "\\t";
            } else if (byte < 0x20 || byte == 0x7f) {
                static constexpr char kHex[] = "0123456789ABCDEF";
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            } else {
                out += c;
            }
        }
        return out + '"';
    }

} // namespace

Result<std::vector<PresetEntry>> read_preset(std::string_view text)
{
    std::vector<PresetEntry> entries;
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first key.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // A line break at the very end leaves an empty rest, so it adds no further line. Blank and
        // comment lines are still counted, which keeps the numbers in errors true to the file.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        // Only the first "=" separates, so "text = a=b" gives the key "text" and the value "a=b".
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trim(line.substr(0, equals)).empty())
            return Error { where + "expected 'option = value', not '" + std::string(line) + "'" };
        PresetEntry entry;
        entry.line = number;
        entry.key = trim(line.substr(0, equals));
        std::string_view value = trim(line.substr(equals + 1));
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            auto unquoted = quoted_value(value);
            if (!unquoted)
                return Error { where + unquoted.error() };
            entry.value = std::move(*unquoted);
        } else {
            // Without a comment the count is npos and the whole value stays. For "sky # note" the
            // cut at 4 leaves "sky ", and the second trim removes the blank.
            entry.value = trim(value.substr(0, comment_start(value)));
        }
        // Entries keep the order of the file, and a repeated key stays as separate entries for the
        // caller to settle.
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string preset_text(const std::vector<std::pair<std::string, std::string>>& options)
{
    std::string text = "# quillora-batch preset: one option = value a line\n";
    for (const auto& [key, value] : options) {
        // Only values are quoted, so a key must itself hold no "=" or line break and must not
        // start with "#".
        text += key + " = ";
        if (reads_back_unquoted(value)) {
            text += value;
        } else {
            text += basic_string(value);
        }
        text += '\n';
    }
    return text;
}

Result<std::string> read_preset_file(const std::string& path)
{
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return Error { file.errorString().toStdString() };
    // The size stated is not trusted: a pipe or /dev/zero states none and never ends.
    QByteArray bytes;
    while (file.size() <= kMaxPresetBytes && bytes.size() <= kMaxPresetBytes) {
        // Asks for at most one byte past the limit. A file of exactly 1048576 bytes passes, while
        // one more byte ends the loop and is refused below.
        const QByteArray more = file.read(kMaxPresetBytes + 1 - bytes.size());
        if (file.error() != QFileDevice::NoError)
            return Error { file.errorString().toStdString() };
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (file.size() > kMaxPresetBytes || bytes.size() > kMaxPresetBytes)
        return Error { "it is too large to be a preset (more than " + std::to_string(kMaxPresetBytes >> 10) + " KB)" };
    return bytes.toStdString();
}

std::string preset_written(const std::string& path, std::size_t options)
{
    return "wrote the preset " + path + " (" + std::to_string(options) + " option" + (options == 1 ? "" : "s") + ")";
}

Status write_preset_file(const std::string& path, const std::string& text)
{
    if (const Status written = write_own_file(path, text); !written)
        return Error { "cannot write the preset " + path + ": " + written.error() };
    return success();
}

} // namespace quillora
