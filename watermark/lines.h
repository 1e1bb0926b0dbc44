#pragma once

#include <QStringView>

#include <vector>

namespace quillora {

// Whether c ends a line: \n, \r, \v, \f, NEL (U+0085), LINE SEPARATOR and PARAGRAPH SEPARATOR.
[[nodiscard]] bool is_line_break(char16_t c);

// The lines of text, split at line breaks, with \r\n one break: a text of k breaks has k + 1
// lines, empty ones included (an empty text is one empty line). The views point into text.
[[nodiscard]] std::vector<QStringView> split_lines(QStringView text);

} // namespace quillora
