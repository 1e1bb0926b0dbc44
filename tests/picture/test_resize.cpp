// The web copy's size: the fit rule (long edge or box, never enlarging unless asked) and the
// scaled picture, alpha kept straight.

#include "picture/resize.h"

#include <QTest>

using namespace quillora;

// The slots are defined inside the class; the table for fitted_size comes from fitted_size_data,
// and alpha_stays_straight runs once without rows.
class TestResize : public QObject {
    Q_OBJECT

private slots:
    void fitted_size_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("long edge of a landscape") << "1000" << QSize(4000, 3000) << QSize(1000, 750);
        QTest::newRow("long edge of a portrait") << "1000" << QSize(3000, 4000) << QSize(750, 1000);
        QTest::newRow("box: the width binds") << "800x800" << QSize(4000, 3000) << QSize(800, 600);
        // The smaller ratio decides: 1600 / 4000 is 0.4 but 300 / 3000 is 0.1, giving 400 x 300.
        QTest::newRow("box: the height binds") << "1600x300" << QSize(4000, 3000) << QSize(400, 300);
        QTest::newRow("smaller already: kept") << "2048" << QSize(1200, 900) << QSize(1200, 900);
        QTest::newRow("smaller, ! enlarges") << "2400!" << QSize(1200, 900) << QSize(2400, 1800);
        // The short side works out at 10 * 100 / 100000 = 0.01 and is held at 1, since a side of 0
        // would be no picture.
        QTest::newRow("a thin strip keeps a pixel") << "100" << QSize(100000, 10) << QSize(100, 1);
    }

    void fitted_size()
    {
        QFETCH(QString, asked);
        QFETCH(QSize, picture);
        QFETCH(QSize, expected);
        const auto fit = parse_fit_size(asked.toStdString());
        QVERIFY(fit.has_value());
        // The qualifier is required: inside this class the plain name means the test slot, which
        // hides the free function.
        QCOMPARE(quillora::fitted_size(picture, *fit), expected);
    }

    // Transparent pixels carry a colour of their own (blue here) that must not bleed into the
    // opaque red beside them; a uniform picture stays exact.
    void alpha_stays_straight()
    {
        QImage picture(64, 64, QImage::Format_RGBA8888);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                picture.setPixelColor(x, y, x < 32 ? QColor(255, 0, 0, 255) : QColor(0, 0, 255, 0));
        // fit_picture replaces its argument with the scaled picture, so the result is read from
        // the same variable.
        QImage fit(picture);
        QVERIFY(fit_picture(fit, *parse_fit_size("16")));
        QCOMPARE(fit.size(), QSize(16, 16));
        QCOMPARE(fit.format(), QImage::Format_RGBA8888);
        // 64 to 16 is a step of 4, which puts the colour seam at 32 between output columns 7 and
        // 8. Fully transparent pixels are skipped because their colour is never seen.
        for (int x = 0; x < 16; ++x) {
            const QColor c = fit.pixelColor(x, 8);
            if (c.alpha() > 0)
                QVERIFY2(c.blue() < 8 && c.red() > 247,
                    qPrintable(QStringLiteral("x %1: %2").arg(x).arg(c.name(QColor::HexArgb))));
        }
        // Columns 2 and 13 cover source columns 8 to 11 and 52 to 55, well away from the seam, so
        // they must be exact.
        QCOMPARE(fit.pixelColor(2, 2), QColor(255, 0, 0, 255));
        QCOMPARE(fit.pixelColor(13, 2).alpha(), 0);

        QImage grey(300, 200, QImage::Format_RGB32);
        grey.fill(qRgb(120, 130, 140));
        QVERIFY(fit_picture(grey, *parse_fit_size("90x90")));
        // 90 / 300 is less than 90 / 200, so the width binds and the height becomes 200 * 0.3 =
        // 60.
        QCOMPARE(grey.size(), QSize(90, 60));
        QCOMPARE(grey.pixel(45, 30), qRgb(120, 130, 140));
    }
};

QTEST_GUILESS_MAIN(TestResize)
#include "test_resize.moc"
