#include "app/quillora.h"
#include "fixture_tree.h"
#include "save_dialog.h"
#include "support/trace_capture.h"

#include <QApplication>
#include <QImageReader>
#include <QPushButton>
#include <QTest>

using namespace quillora;

// "Save to File" in a real X window: the button clicked with the mouse, the dialog shown on
// screen and answered with the keyboard, the file decoded afterwards.
class TestSavingXvfb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void save_through_the_real_dialog();
};

void TestSavingXvfb::initTestCase()
{
    static QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestSavingXvfb::save_through_the_real_dialog()
{
    QTemporaryDir dir;
    Quillora app;
    app.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.window.get()));

    QImage picture(1600, 1200, QImage::Format_RGBA8888);
    picture.fill(QColor(20, 60, 200, 255));
    app.image = picture;

    const QString target = QDir(dir.path()).filePath("watermarked.jpg");
    SaveDialogUser user(target);
    quillora::testing::TraceCapture trace;
    QTest::mouseClick(app.save_btn, Qt::LeftButton);

    QCOMPARE(user.dialog.count, 1);
    QCOMPARE(user.dialog.title, QStringLiteral("Save Watermarked File"));
    QCOMPARE(trace.lines(), QStringList({ target, "converting image" }));
    QCOMPARE(user.error_boxes().size(), 0);
    QImageReader reader(target);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage written = reader.read();
    QCOMPARE(written.size(), QSize(1600, 1200));
    const QColor centre = written.pixelColor(800, 600);
    QVERIFY(
        std::abs(centre.red() - 20) <= 6 && std::abs(centre.green() - 60) <= 6 && std::abs(centre.blue() - 200) <= 6);
}

QTEST_MAIN(TestSavingXvfb)
#include "test_saving_xvfb.moc"
