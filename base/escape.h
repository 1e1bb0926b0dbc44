#pragma once

#include <string>
#include <string_view>

namespace quillora {

// Text as it may reach a terminal or a log: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 are written as escapes (\n, \e, \x7f, \xe9) and a backslash as \\, so a file
// name can neither drive the terminal nor break a report line. Valid UTF-8 text is kept.
[[nodiscard]] std::string escape_for_terminal(std::string_view bytes);

// A JSON string literal (with its quotes) holding bytes that need not be UTF-8: valid UTF-8 is
// kept, `"`, `\\` and control characters are escaped, and each byte of an invalid sequence is
// written as the lone surrogate \\udcXX (XX its value), as Python's "surrogateescape" (PEP 383)
// does: os.fsencode(json.loads(text)) gives the bytes back, and no valid text reads the same.
[[nodiscard]] std::string json_string(std::string_view bytes);

} // namespace quillora
