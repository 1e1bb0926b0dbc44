/*
 * Checks single_position, which anchors a line of text at 60% of the width and 75% of the height
 * and moves it left by its estimated width when it would pass the right edge. A table of sizes and
 * estimates feeds one comparison per row, made on the formatted pair.
 */
#include "base/format.h"
#include "base/trace.h"
#include "watermark/single_layout.h"

#include <QTest>

using namespace quillora;

class SingleLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Positions as the trace shows them, so the double products are checked digit by digit.
    void position_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("estimate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Hello on 1000x800 stays") << 1000 << 800 << 135 << "(600.0, 600.0)";
        QTest::newRow("exact fit to the right edge stays") << 1000 << 800 << 400 << "(600.0, 600.0)";
        // 600 + 405 passes 1000, so x drops by the whole estimate: 600 - 405 = 195.
        QTest::newRow("one step over moves left once") << 1000 << 800 << 405 << "(195.0, 600.0)";
        QTest::newRow("wider than 60% starts left of the picture") << 640 << 480 << 480 << "(-96.0, 360.0)";
        QTest::newRow("exactly 60% starts on the left edge") << 125 << 100 << 75 << "(0.0, 75.0)";
        QTest::newRow("half the width lands at 10%") << 1000 << 800 << 500 << "(100.0, 600.0)";
        // 0.6 × 109 falls just short of 65.4 in double, and adding 25 still fits 109, so nothing
        // moves.
        QTest::newRow("double products are not rounded") << 109 << 109 << 25 << "(65.39999999999999, 81.75)";
        QTest::newRow("y ignores the font, 1000x400") << 1000 << 400 << 25 << "(600.0, 300.0)";
        QTest::newRow("1x1 picture") << 1 << 1 << 25 << "(-24.4, 0.75)";
    }

    void position()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, estimate);
        QFETCH(QString, expected);
        const TextPosition p = single_position(width, height, estimate);
        QCOMPARE(QString::fromStdString(format_pair(p.x, p.y)), expected);
    }
};

QTEST_GUILESS_MAIN(SingleLayoutTest)
#include "test_single_layout.moc"
