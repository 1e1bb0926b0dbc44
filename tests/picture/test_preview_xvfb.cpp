// A picture opened through the real dialog in a real X window: what the screen then shows in
// the preview area is the picture fitted and centred on black.

#include "app/quillora.h"
#include "picture/fit.h"
#include "picture/preview_canvas.h"
#include "picture_files.h"
#include "support/trace_capture.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace quillora;
using namespace quillora::testing;

namespace {

// Allows 8 steps in each channel for smoothing and for screens with fewer colour bits. The
// expected colours differ from one another by 255 in at least one channel, so the slack cannot
// confuse them.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8
        && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// The mask drops the alpha byte and the padding keeps six digits, so blue reads #0000ff.
QString describe(QRgb colour) { return QStringLiteral("#%1").arg(colour & 0xffffff, 6, 16, QLatin1Char('0')); }

} // namespace

class TestPreviewXvfb : public QObject {
    Q_OBJECT
private slots:
    void opened_picture_is_shown_fitted_and_centred_on_black();
};

void TestPreviewXvfb::opened_picture_is_shown_fitted_and_centred_on_black()
{
    // On another platform plugin the grabs below would not come from an X server, so the test
    // stops here.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    save_png(quadrants(1600, 1200), path);

    TraceCapture capture;
    Quillora app;
    app.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.window.get()));
    capture.take();

    // A click on "Get File", then the path typed into the dialog and Enter.
    ModalCloser closer([&](QWidget* modal) { choose_in_dialog(modal, path); });
    // The closer must exist before this click: the picture is checked as soon as the click
    // returns, so the dialog has to be answered while the click is still being handled.
    QTest::mouseClick(app.get_file_btn, Qt::LeftButton);
    QVERIFY(app.image.has_value());
    QTRY_COMPARE(capture.lines().size(), 5); // the source line, then one refit
    QVERIFY(closer.boxes.isEmpty());

    const QSize canvas = app.canvas->size();
    // The window manager may give the window another size, so the expected fit is worked out from
    // the canvas as it really is.
    const FitSize fitted = fit_size(canvas.width(), canvas.height(), 1600, 1200);
    QCOMPARE(app.canvas->display_copy().size(), QSize(fitted.width, fitted.height));
    const QPoint at = app.canvas->mapTo(app.window.get(), QPoint(0, 0));
    // Adding 1 rounds a half pixel up, as the canvas does: for a height of 728 and a picture of
    // 585, (143 + 1) / 2 = 72, where plain division would give 71.
    const int left = (canvas.width() - fitted.width + 1) / 2;
    const int top = (canvas.height() - fitted.height + 1) / 2;
    // The probes just above and below the picture need black bands to land in.
    QVERIFY2(top > 10, "the landscape picture leaves bands above and below");

    // What the X server shows, once the fitted drawing has been painted.
    const auto screen_pixel = [&](int x, int y) {
        const QImage shot = app.window->screen()->grabWindow(app.window->winId()).toImage();
        return shot.pixel(at.x() + x, at.y() + y);
    };
    // The display copy is ready before the paint reaches the screen, so a fresh grab is taken on
    // each try until the upper left quadrant turns red.
    QTRY_VERIFY(near(screen_pixel(left + fitted.width / 4, top + fitted.height / 4), qRgb(255, 0, 0)));

    // One grab serves all the probes, so they describe the same moment.
    const QImage shot = app.window->screen()->grabWindow(app.window->winId()).toImage();
    const auto pixel = [&](int x, int y) { return shot.pixel(at.x() + x, at.y() + y); };
    struct Probe {
        int x, y;
        QRgb colour;
        const char* where;
    };
    // Right and bottom are the last pixels inside the picture, hence the - 1: top 72 and height
    // 585 give bottom 656, and row 657 must already be black.
    const int right = left + fitted.width - 1;
    const int bottom = top + fitted.height - 1;
    // Quadrant centres show orientation and colour; the edge probes pair the outermost picture
    // rows with the black rows beside them, so a shift of more than the rounding allows is caught.
    const Probe probes[] = {
        { left + fitted.width / 4, top + fitted.height / 4, qRgb(255, 0, 0), "upper left quadrant" },
        { right - fitted.width / 4, top + fitted.height / 4, qRgb(0, 255, 0), "upper right quadrant" },
        { left + fitted.width / 4, bottom - fitted.height / 4, qRgb(0, 0, 255), "lower left quadrant" },
        { right - fitted.width / 4, bottom - fitted.height / 4, qRgb(255, 255, 0), "lower right quadrant" },
        { left + 2, top, qRgb(255, 0, 0), "first picture row" },
        { left + 2, bottom, qRgb(0, 0, 255), "last picture row" },
        { right, bottom, qRgb(255, 255, 0), "last picture column" },
        { canvas.width() / 2, top - 1, qRgb(0, 0, 0), "row above the picture" },
        { canvas.width() / 2, bottom + 1, qRgb(0, 0, 0), "row below the picture" },
        { 0, 0, qRgb(0, 0, 0), "canvas top-left" },
        { canvas.width() - 1, canvas.height() - 1, qRgb(0, 0, 0), "canvas bottom-right" },
    };
    // The first probe that fails ends the test, so the message names the place, the point and both
    // colours.
    for (const Probe& probe : probes)
        QVERIFY2(near(pixel(probe.x, probe.y), probe.colour),
            qPrintable(QStringLiteral("%1 at (%2, %3): %4 instead of %5")
                           .arg(QLatin1String(probe.where))
                           .arg(probe.x)
                           .arg(probe.y)
                           .arg(describe(pixel(probe.x, probe.y)), describe(probe.colour))));

    // Centred: the black bands above and below are equal to within a pixel.
    QVERIFY(std::abs(top - (canvas.height() - 1 - bottom)) <= 1);
}

QTEST_MAIN(TestPreviewXvfb)
#include "test_preview_xvfb.moc"
