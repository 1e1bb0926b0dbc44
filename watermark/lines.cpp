/*
 * Cuts UTF-16 text into line views by scanning to the next break; a line is stored before the end
 * is tested, so "a\r\n" gives "a" and then an empty last line.
 */
#include "watermark/lines.h"

namespace quillora {

bool is_line_break(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<QStringView> split_lines(QStringView text)
{
    std::vector<QStringView> lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (true) {
        qsizetype end = start;
        while (end < n && !is_line_break(text[end].unicode()))
            ++end;
        lines.push_back(text.sliced(start, end - start));
        if (end >= n)
            return lines;
        // \r\n is one break.
        start = end + ((text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? 2 : 1);
    }
}

} // namespace quillora
