#pragma once

#include <string>
#include <string_view>

namespace quillora {

// Text as it may reach a terminal or a log: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 are written as escapes (\n, \e, \x7f, \xe9) and a backslash as \\, so a file
// name can neither drive the terminal nor break a report line. Valid UTF-8 text is kept.
[[nodiscard]] std::string escape_for_terminal(std::string_view bytes);

} // namespace quillora
