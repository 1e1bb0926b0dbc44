#include "watermark/estimate.h"

#include <unicode/uchar.h>

#include <climits>

namespace quillora {

namespace {

    constexpr long long kUpperWidth = 35;
    constexpr long long kOtherWidth = 25;

} // namespace

int estimated_width(QStringView text)
{
    long long width = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is one code point; a lone surrogate counts as one of its own.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        width += u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE) ? kUpperWidth : kOtherWidth;
    }
    return width > INT_MAX ? INT_MAX : static_cast<int>(width);
}

} // namespace quillora
