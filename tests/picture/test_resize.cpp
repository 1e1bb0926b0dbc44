// The web copy's size: the fit rule (long edge or box, never enlarging unless asked) and the
// scaled picture, alpha kept straight.

#include "picture/resize.h"

#include <QTest>

using namespace quillora;

// Qt Test calls each slot once per row of the _data slot of the same name, and QFETCH reads the
// row's columns by their names there.
class TestResize : public QObject {
    Q_OBJECT

private slots:
    void fitted_size_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("expected");
        // The long edge sets the scale: 1000 / 4000 is a quarter, so 3000 becomes 750.
        QTest::newRow("long edge of a landscape") << "1000" << QSize(4000, 3000) << QSize(1000, 750);
        QTest::newRow("long edge of a portrait") << "1000" << QSize(3000, 4000) << QSize(750, 1000);
        QTest::newRow("box: the width binds") << "800x800" << QSize(4000, 3000) << QSize(800, 600);
        // The smaller of the two ratios wins: 1600 / 4000 is 0.4 but 300 / 3000 is 0.1, which
        // gives 400 x 300.
        QTest::newRow("box: the height binds") << "1600x300" << QSize(4000, 3000) << QSize(400, 300);
        QTest::newRow("smaller already: kept") << "2048" << QSize(1200, 900) << QSize(1200, 900);
        QTest::newRow("smaller, ! enlarges") << "2400!" << QSize(1200, 900) << QSize(2400, 1800);
        // At a scale of 1 / 1000 the height of 10 would be 0.01 of a pixel; it is held at 1, since
        // a picture with a zero side is null.
        QTest::newRow("a thin strip keeps a pixel") << "100" << QSize(100000, 10) << QSize(100, 1);
    }

    void fitted_size()
    {
        QFETCH(QString, asked);
        QFETCH(QSize, picture);
        QFETCH(QSize, expected);
        const auto fit = parse_fit_size(asked.toStdString());
        QVERIFY(fit.has_value());
        // The slot hides the free function of the same name inside this class, so the call needs
        // its namespace.
        QCOMPARE(quillora::fitted_size(picture, *fit), expected);
    }

    // Enlarging obeys the pixel limit every decode obeys, refused before any pixel is made.
    void the_size_made_obeys_the_pixel_limit_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QString>("error"); // empty: resized
        QTest::newRow("far past the limit") << "20000!" << QSize(100, 75)
                                            << "the resized picture would be too large: 20000 \u00d7 15000 pixels, "
                                               "more than the limit of 200 megapixels";
        // 14143 squared is 200,024,449, just over the limit, while 14142 squared is 199,996,164
        // and would fit.
        QTest::newRow("a row of pixels past it") << "14143!" << QSize(100, 100) << "14143 \u00d7 14143 pixels";
        // The width binds at 100.005, so the height is 10000.5, rounded up to 10001; the product
        // is 200,030,001 pixels.
        QTest::newRow("a box past it") << "20001x10001!" << QSize(200, 100) << "20001 \u00d7 10001 pixels";
        QTest::newRow("well within") << "400!" << QSize(100, 75) << "";
    }
    void the_size_made_obeys_the_pixel_limit()
    {
        QFETCH(QString, asked);
        QFETCH(QSize, picture);
        QFETCH(QString, error);
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const Status status = fit_picture(image, *parse_fit_size(asked.toStdString()));
        if (error.isEmpty()) {
            QVERIFY(status);
            QCOMPARE(image.size(), quillora::fitted_size(picture, *parse_fit_size(asked.toStdString())));
        } else {
            QVERIFY(!status);
            QVERIFY2(QString::fromStdString(status.error()).contains(error), status.error().c_str());
            // A refusal must leave the caller's picture at its old size.
            QCOMPARE(image.size(), picture);
        }
    }

    // Transparent pixels carry a colour of their own (blue here) that must not bleed into the
    // opaque red beside them; a uniform picture stays exact.
    void alpha_stays_straight()
    {
        QImage picture(64, 64, QImage::Format_RGBA8888);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                picture.setPixelColor(x, y, x < 32 ? QColor(255, 0, 0, 255) : QColor(0, 0, 255, 0));
        QImage fit(picture);
        QVERIFY(fit_picture(fit, *parse_fit_size("16")));
        QCOMPARE(fit.size(), QSize(16, 16));
        QCOMPARE(fit.format(), QImage::Format_RGBA8888);
        // The colours meet at source column 32, which is column 8 at a quarter of the size, so
        // this row crosses the edge. Fully transparent pixels are skipped because their colour is
        // never seen.
        for (int x = 0; x < 16; ++x) {
            const QColor c = fit.pixelColor(x, 8);
            if (c.alpha() > 0)
                QVERIFY2(c.blue() < 8 && c.red() > 247,
                    qPrintable(QStringLiteral("x %1: %2").arg(x).arg(c.name(QColor::HexArgb))));
        }
        // Columns 2 and 13 come from around source columns 8 and 52, far enough from the edge to
        // be exact.
        QCOMPARE(fit.pixelColor(2, 2), QColor(255, 0, 0, 255));
        QCOMPARE(fit.pixelColor(13, 2).alpha(), 0);

        // The width binds: 90 / 300 is 0.3, so 200 becomes 60. Averaging equal pixels must return
        // the same value, so any drift in the weights or the rounding shows here.
        QImage grey(300, 200, QImage::Format_RGB32);
        grey.fill(qRgb(120, 130, 140));
        QVERIFY(fit_picture(grey, *parse_fit_size("90x90")));
        QCOMPARE(grey.size(), QSize(90, 60));
        QCOMPARE(grey.pixel(45, 30), qRgb(120, 130, 140));
    }
};

QTEST_GUILESS_MAIN(TestResize)
#include "test_resize.moc"
