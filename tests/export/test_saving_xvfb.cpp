#include "app/quillora.h"
#include "fixture_tree.h"
#include "save_dialog.h"
#include "support/trace_capture.h"

#include <QApplication>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace quillora;

// The whole road in a real X window, driven by mouse and keyboard: load a photograph through
// the open dialog, confirm a watermark, save through the save dialog, decode what was written.
class TestSavingXvfb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void load_confirm_save();
};

void TestSavingXvfb::initTestCase()
{
    static QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestSavingXvfb::load_confirm_save()
{
    QTemporaryDir dir;
    const QString source = QDir(dir.path()).filePath("photo.png");
    QImage photo(1600, 1200, QImage::Format_RGB888);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, QColor(x * 100 / 1600, 60 + y * 80 / 1200, 160));
    QVERIFY(photo.save(source));

    Quillora app;
    app.assets_dir = QStringLiteral(QUILLORA_ASSETS);
    app.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.window.get()));

    {
        SaveDialogUser user(source);
        QTest::mouseClick(app.get_file_btn, Qt::LeftButton);
        QCOMPARE(user.dialog.count, 1);
    }
    QVERIFY(app.image.has_value());
    QCOMPARE(app.image->size(), photo.size());

    QTest::keyClicks(app.w_m_entry, QStringLiteral("SAMPLE"));
    QTest::mouseClick(app.w_m_confirm, Qt::LeftButton);
    QCOMPARE(app.image->format(), QImage::Format_RGBA8888);
    const QImage confirmed = *app.image;
    // The preview settles first (its refit traces too), so the save's lines stand alone.
    QTRY_VERIFY(app.event_width > 0 && app.image_width > 0);

    const QString target = QDir(dir.path()).filePath("watermarked.jpg");
    SaveDialogUser user(target);
    quillora::testing::TraceCapture trace;
    QTest::mouseClick(app.save_btn, Qt::LeftButton);

    QCOMPARE(user.dialog.count, 1);
    QCOMPARE(user.dialog.title, QStringLiteral("Save Watermarked File"));
    QCOMPARE(trace.lines(), QStringList({ target, "converting image" }));
    QCOMPARE(user.error_boxes().size(), 0);
    QCOMPARE(*app.image, confirmed);

    QImageReader reader(target);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage written = reader.read().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(written.size(), photo.size());
    // The file is the watermarked picture, not the photograph: it follows the confirmed
    // pixels closely everywhere, and the watermark shows where it differs from the photograph.
    qint64 off_confirmed = 0;
    qint64 off_photo = 0;
    int watermark_pixels = 0;
    for (int y = 0; y < written.height(); y += 3) {
        for (int x = 0; x < written.width(); x += 3) {
            const QColor got = written.pixelColor(x, y);
            const QColor want = confirmed.pixelColor(x, y);
            const QColor plain = photo.pixelColor(x, y);
            off_confirmed += std::abs(got.red() - want.red()) + std::abs(got.green() - want.green())
                + std::abs(got.blue() - want.blue());
            off_photo += std::abs(got.red() - plain.red()) + std::abs(got.green() - plain.green())
                + std::abs(got.blue() - plain.blue());
            if (std::abs(want.green() - plain.green()) > 30 && std::abs(got.green() - plain.green()) > 20)
                ++watermark_pixels;
        }
    }
    const qint64 samples = qint64(written.width() / 3 + 1) * (written.height() / 3 + 1);
    // Three channels summed: a few levels of JPEG error per channel on text edges.
    const QString error = QStringLiteral("mean error %1 against the confirmed picture, %2 against the photograph")
                              .arg(double(off_confirmed) / samples)
                              .arg(double(off_photo) / samples);
    qInfo("%s", qPrintable(error));
    QVERIFY2(off_confirmed / samples < 15, qPrintable(error));
    QVERIFY2(off_confirmed * 2 < off_photo, qPrintable(error));
    QVERIFY2(watermark_pixels > 1000, qPrintable(QString::number(watermark_pixels)));
}

QTEST_MAIN(TestSavingXvfb)
#include "test_saving_xvfb.moc"
