// Confirming in a real X window: the preview shows the single line towards the lower right,
// and the turned grid over the whole picture.

#include "app/quillora.h"
#include "picture/decode.h"
#include "picture/preview_canvas.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quillora;

namespace {

// Bright pixels of the screen inside a part of the canvas, given in fractions of its size.
int bright_pixels(const QImage& shot, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += qGray(shot.pixel(x, y)) > 100;
    return count;
}

} // namespace

class TestConfirmXvfb : public QObject {
    Q_OBJECT
private slots:
    void preview_shows_each_layout_data();
    void preview_shows_each_layout();
};

void TestConfirmXvfb::preview_shows_each_layout_data()
{
    QTest::addColumn<bool>("single");
    QTest::newRow("single line towards the lower right") << true;
    QTest::newRow("turned grid over the whole picture") << false;
}

void TestConfirmXvfb::preview_shows_each_layout()
{
    QFETCH(bool, single);
    QTemporaryDir dir;
    const QString file = dir.filePath("dark.png");
    QImage dark(1600, 1200, QImage::Format_RGB32);
    dark.fill(qRgb(20, 20, 20));
    QVERIFY(dark.save(file));

    Quillora app;
    app.assets_dir = QStringLiteral(QUILLORA_ASSETS);
    app.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.window.get()));
    auto decoded = decode_picture(file);
    QVERIFY(decoded.ok());
    auto handle = std::make_unique<QFile>(file);
    QVERIFY(handle->open(QIODevice::ReadOnly));
    app.path = SourceFile { file, std::move(handle) };
    app.image = decoded->image;
    if (app.canvas_temp) {
        delete app.canvas_temp;
        app.canvas_temp = nullptr;
    }
    app.get_image();
    QTRY_COMPARE(app.event_width, 780); // the first refit has happened

    app.w_m_var = QStringLiteral("SAMPLE");
    app.transparency = 255;
    QTest::mouseClick(single ? app.watermark_single : app.watermark_repeat, Qt::LeftButton);
    QTest::mouseClick(app.w_m_confirm, Qt::LeftButton);

    // The 1600 x 1200 picture shows 780 x 585, centred in the 780 x 728 canvas.
    const QPoint origin = app.canvas->mapTo(app.window.get(), QPoint(0, (728 - 585) / 2));
    const auto quarter
        = [&](int column, int row) { return QRect(origin.x() + column * 390, origin.y() + row * 292, 390, 292); };
    QImage shot;
    QTRY_VERIFY((shot = app.window->screen()->grabWindow(app.window->winId()).toImage(),
        bright_pixels(shot, quarter(1, 1)) > 50));
    if (single) {
        QCOMPARE(bright_pixels(shot, quarter(0, 0)), 0);
        QCOMPARE(bright_pixels(shot, quarter(1, 0)), 0);
        QCOMPARE(bright_pixels(shot, quarter(0, 1)), 0);
    } else {
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                QVERIFY(bright_pixels(shot, quarter(column, row)) > 200);
    }
}

QTEST_MAIN(TestConfirmXvfb)
#include "test_confirm_xvfb.moc"
