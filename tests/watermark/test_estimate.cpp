/*
 * Pins estimated_width() as a sum over code points: 35 for one with Unicode's Uppercase property,
 * 25 for any other, be it a blank, a combining mark or a lone surrogate. width_data() supplies
 * texts with their totals, and width() runs once per row.
 */
#include "watermark/estimate.h"

#include <QTest>

using quillora::estimated_width;

class TestEstimate : public QObject {
    Q_OBJECT
private slots:
    void width_data();
    void width();
};

void TestEstimate::width_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("one capital, four lower case") << QStringLiteral("Hello") << 135;
    QTest::newRow("adding a blank and a digit") << QStringLiteral("Hello 1") << 185;
    QTest::newRow("three capitals") << QStringLiteral("ABC") << 105;
    QTest::newRow("three blanks") << QStringLiteral("   ") << 75;
    QTest::newRow("Greek capitals") << QStringLiteral("ΑΒΓΩ") << 4 * 35;
    QTest::newRow("Greek lower case") << QStringLiteral("αβγ") << 3 * 25;
    QTest::newRow("Chinese has no case") << QStringLiteral("水印文字") << 4 * 25;
    // Neither this nor the Roman numeral below is in category Lu, so a check of that category
    // alone would give 25.
    QTest::newRow("circled capital is Other_Uppercase") << QStringLiteral("Ⓐ") << 35;
    QTest::newRow("Roman numeral twelve is Other_Uppercase") << QStringLiteral("Ⅻ") << 35;
    QTest::newRow("small Roman numeral is not upper") << QStringLiteral("ⅻ") << 25;
    QTest::newRow("title case is not upper") << QStringLiteral("ǅ") << 25;
    // Two UTF-16 units; counting units would give 50.
    QTest::newRow("emoji outside the BMP is one code point") << QStringLiteral("😀") << 25;
    QTest::newRow("mathematical bold capital outside the BMP") << QStringLiteral("𝐀") << 35;
    QTest::newRow("combining mark is a code point of its own") << QStringLiteral("e\u0301") << 50;
    // The surrogate has no partner, so it counts 25 by itself and must not swallow the A, which
    // adds its 35.
    QTest::newRow("lone high surrogate counts once") << QString(QChar(0xD83D)) + QStringLiteral("A") << 25 + 35;
    QTest::newRow("lone low surrogate counts once") << QString(QChar(0xDE00)) << 25;
    QTest::newRow("reversed pair is two lone surrogates") << QString(QChar(0xDE00)) + QChar(0xD83D) << 50;
    QTest::newRow("empty") << QString() << 0;
}

void TestEstimate::width()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(estimated_width(text), expected);
}

QTEST_GUILESS_MAIN(TestEstimate)
#include "test_estimate.moc"
