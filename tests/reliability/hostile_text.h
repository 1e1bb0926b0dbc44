/*
 * Builds, afresh on each call, a table of row names and watermark texts; callers turn each pair
 * into one test row.
 */
#pragma once

// Watermark texts that stress shaping, bidi and rasterising; all of them legal input.

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace quillora::testing {

inline std::vector<std::pair<const char*, QString>> hostile_texts()
{
    QString mixed;
    // One phrase is 19 UTF-16 units, so 106 passes reach 2014 and the cut below leaves exactly
    // 2000. The phrase holds no surrogate pairs, so the cut cannot split a character.
    while (mixed.size() < 2000)
        mixed += QStringLiteral("abc \u05e9\u05dc\u05d5\u05dd 123 \u0645\u0631\u062d\u0628\u0627 ");
    mixed.truncate(2000);
    QString emoji;
    for (int i = 0; i < 200; ++i)
        emoji += QStringLiteral(
            "\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F44D\U0001F3FD\U0001F3F3\uFE0F\u200D\U0001F308");
    QString controls;
    // Starts at 1 because a NUL would end the text early when it is passed as a program argument.
    for (char16_t c = 1; c < 0x20; ++c)
        controls += QChar(c);
    controls += QStringLiteral("\u007f\u0085\u00ad\u200b\u2028\u2029\ufeff end");
    return {
        { "100000 characters", QString(100000, QLatin1Char('W')) },
        { "20000 combining marks", QStringLiteral("e") + QString(20000, QChar(0x0301)) },
        { "2000 mixed LTR and RTL", mixed },
        { "emoji ZWJ sequences", emoji },
        { "control characters", controls },
        { "U+FFFF and U+FFFE", QStringLiteral("a\uffffb\ufffec") },
        { "unbalanced bidi overrides",
            QStringLiteral("\u202e\u202e\u202dabc\u2067\u2068def\u202c ghi \u2069\u2069\u2069") },
        { "lone surrogates", QString(QChar(0xd800)) + QStringLiteral("x") + QString(QChar(0xdfff)) },
    };
}

} // namespace quillora::testing
