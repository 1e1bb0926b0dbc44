// The fit rule: the largest size of the picture's proportions inside the canvas, the dependent
// side through the double ratio, truncated.

#include "picture/fit.h"

#include <QTest>

using namespace quillora;

class TestFit : public QObject {
    Q_OBJECT
private slots:
    void fits_data();
    void fits();
    void never_exceeds_the_canvas_and_touches_one_side();
};

void TestFit::fits_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("fitted");
    // At full width the height is 780 × 1200 / 1600 = 585, which fits in 728. In the portrait row
    // below it would be 1386, so height binds instead and the width is 728 × 1080 / 1920 = 409.5,
    // cut to 409.
    QTest::newRow("landscape in the start canvas: width-bound")
        << QSize(780, 728) << QSize(1600, 1200) << QSize(780, 585);
    QTest::newRow("portrait: height-bound") << QSize(780, 728) << QSize(1080, 1920) << QSize(409, 728);
    QTest::newRow("equal ratios: height-bound") << QSize(800, 600) << QSize(1600, 1200) << QSize(800, 600);
    // The exact answer is 427, but going through the ratio as a double lands just under it, and
    // truncation takes the whole pixel.
    QTest::newRow("one short of the exact 427") << QSize(640, 728) << QSize(640, 427) << QSize(640, 426);
    QTest::newRow("small picture enlarged") << QSize(780, 728) << QSize(100, 50) << QSize(780, 390);
    // 1 × 1200 / 1600 = 0.75 is cut to 0, so a caller must expect a fitted side of zero even for a
    // canvas that is not empty.
    QTest::newRow("1x1 canvas: fitted height 0") << QSize(1, 1) << QSize(1600, 1200) << QSize(1, 0);
    QTest::newRow("zero-wide canvas: nothing") << QSize(0, 728) << QSize(1600, 1200) << QSize(0, 0);
    QTest::newRow("thin canvas, wide picture") << QSize(99, 728) << QSize(10100, 100) << QSize(99, 0);
    QTest::newRow("odd canvas width") << QSize(781, 728) << QSize(1600, 1200) << QSize(781, 585);
    QTest::newRow("very tall picture") << QSize(780, 728) << QSize(10, 100000) << QSize(0, 728);
}

void TestFit::fits()
{
    QFETCH(QSize, canvas);
    QFETCH(QSize, picture);
    QFETCH(QSize, fitted);
    const FitSize size = fit_size(canvas.width(), canvas.height(), picture.width(), picture.height());
    QCOMPARE(QSize(size.width, size.height), fitted);
}

// Over many sizes: never larger than the canvas, one side equal to it, and the other within a
// pixel of the exact proportion (truncation through a double can lose one, never add one).
void TestFit::never_exceeds_the_canvas_and_touches_one_side()
{
    // Sizes start at 1, so the divisions below never meet a zero.
    for (int canvas_width = 1; canvas_width <= 300; canvas_width += 7)
        for (int canvas_height = 1; canvas_height <= 300; canvas_height += 11)
            for (int w = 1; w <= 400; w += 37)
                for (int h = 1; h <= 400; h += 29) {
                    const FitSize s = fit_size(canvas_width, canvas_height, w, h);
                    QVERIFY(s.width <= canvas_width && s.height <= canvas_height);
                    QVERIFY(s.width == canvas_width || s.height == canvas_height);
                    // The exact proportion is checked when just one side touches, since the other
                    // is then the dependent one. If both touch, there is no telling which was
                    // derived.
                    if (s.width == canvas_width && s.height != canvas_height) {
                        // Integer arithmetic that multiplies before dividing gives the true floor,
                        // free of the rounding under test.
                        const long long exact_floor = (long long)canvas_width * h / w;
                        QVERIFY(s.height == exact_floor || s.height == exact_floor - 1);
                    } else if (s.height == canvas_height && s.width != canvas_width) {
                        const long long exact_floor = (long long)canvas_height * w / h;
                        QVERIFY(s.width == exact_floor || s.width == exact_floor - 1);
                    }
                }
}

QTEST_GUILESS_MAIN(TestFit)
#include "test_fit.moc"
