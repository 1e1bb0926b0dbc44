/*
 * Checks that split_lines cuts a text at the expected breaks and hands back views, not strings.
 * Each row of split_data pairs a text with its lines, and Qt Test runs split once per row,
 * comparing the content first and then where the views point.
 */
#include "watermark/lines.h"

#include <QTest>

#include <vector>

class TestLines : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
};

void TestLines::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // fromUtf16 without a length reads up to the terminating zero, so a part cannot hold a NUL; an
    // empty line is spelt u"".
    const auto lines = [](std::initializer_list<const char16_t*> parts) {
        QStringList list;
        for (const char16_t* part : parts)
            list << QString::fromUtf16(part);
        return list;
    };
    QTest::newRow("empty text is one empty line") << QString() << lines({ u"" });
    QTest::newRow("no break") << QStringLiteral("SAMPLE jg") << lines({ u"SAMPLE jg" });
    QTest::newRow("line feed") << QStringLiteral("a\nb") << lines({ u"a", u"b" });
    QTest::newRow("\\r\\n is one break") << QStringLiteral("a\r\nb") << lines({ u"a", u"b" });
    QTest::newRow("lone \\r") << QStringLiteral("a\rb") << lines({ u"a", u"b" });
    // Only \r directly followed by \n makes a pair. Here \n ends "a", \r ends an empty line and
    // "b" remains.
    QTest::newRow("\\n\\r is two breaks") << QStringLiteral("a\n\rb") << lines({ u"a", u"", u"b" });
    QTest::newRow("\\r before \\r\\n") << QStringLiteral("a\r\r\nb") << lines({ u"a", u"", u"b" });
    QTest::newRow("vertical tab and form feed") << QStringLiteral("a\vb\fc") << lines({ u"a", u"b", u"c" });
    QTest::newRow("next line, line and paragraph separators")
        << QString::fromUtf16(u"a\u0085b\u2028c\u2029d") << lines({ u"a", u"b", u"c", u"d" });
    QTest::newRow("trailing break ends in an empty line") << QStringLiteral("a\n") << lines({ u"a", u"" });
    QTest::newRow("trailing \\r\\n ends in one empty line") << QStringLiteral("a\r\n") << lines({ u"a", u"" });
    QTest::newRow("only a break") << QStringLiteral("\n") << lines({ u"", u"" });
    QTest::newRow("leading breaks") << QStringLiteral("\n\nlead") << lines({ u"", u"", u"lead" });
    QTest::newRow("tab and information separators are no breaks")
        << QString::fromUtf16(u"a\tb\u001cc\u001dd\u001ee\u001ff") << lines({ u"a\tb\u001cc\u001dd\u001ee\u001ff" });
    QTest::newRow("no-break space and zero width space are no breaks")
        << QString::fromUtf16(u"a\u00a0b\u200bc") << lines({ u"a\u00a0b\u200bc" });
}

void TestLines::split()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    const std::vector<QStringView> got = quillora::split_lines(text);
    // Copied to strings only so that QCOMPARE can compare the lists.
    QStringList got_list;
    for (const QStringView line : got)
        got_list << line.toString();
    QCOMPARE(got_list, expected);
    // The lines are views into the text itself, not copies.
    const QChar* const begin = text.constData();
    // An empty line's pointer is not tested. The end may equal the text's end, since the last line
    // stops there.
    for (const QStringView line : got)
        QVERIFY(line.isEmpty() || (line.data() >= begin && line.data() + line.size() <= begin + text.size()));
}

// No window system is needed, so this runs without a display.
QTEST_GUILESS_MAIN(TestLines)
#include "test_lines.moc"
