// The batch tool writes exactly what the window's Confirm and Save write, for both layouts.

#include "app/quillora.h"
#include "export/save_dialog.h"
#include "support/modal_closer.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quillora;

namespace {

// The path is put together at compile time from QUILLORA_BINARY_DIR, so the tool must already be
// built there when this test runs.
const QString kTool = QStringLiteral(QUILLORA_BINARY_DIR "/cli/quillora-batch");
const QString kAssets = QStringLiteral(QUILLORA_ASSETS);

// Each channel is a sawtooth that wraps at 256, so the picture is the same in each run and has
// detail everywhere. Pixel (40, 0) is (24, 0, 120): 40 * 7 = 280, which wraps to 24.
QImage photo(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
    return picture;
}

} // namespace

class TestBatchWindow : public QObject {
    Q_OBJECT
private slots:
    void same_file_as_confirm_and_save_data();
    void same_file_as_confirm_and_save();
};

// The number columns drive the window and the options column drives the tool, so both must
// describe the same settings. The row with no options also checks that the tool starts from 40, 45
// and 128.
void TestBatchWindow::same_file_as_confirm_and_save_data()
{
    QTest::addColumn<bool>("single");
    QTest::addColumn<int>("font_index");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("transparency");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("tiled, start settings") << false << 0 << 40 << 45 << 128 << QStringList {};
    QTest::newRow("tiled, all changed") << false << 2 << 64 << 30 << 200
                                        << QStringList { "--font", "Times New Roman", "--size", "64", "--rotation",
                                               "30", "--transparency", "200" };
    QTest::newRow("single, start settings") << true << 0 << 40 << 45 << 128 << QStringList { "--layout", "single" };
    // No --rotation is passed here, so the 45 for the window has to equal the tool's own default.
    QTest::newRow("single, all changed") << true << 4 << 120 << 45 << 255
                                         << QStringList { "--layout", "single", "--font", "Courier New", "--size",
                                                "120", "--transparency", "255" };
}

void TestBatchWindow::same_file_as_confirm_and_save()
{
    QFETCH(bool, single);
    QFETCH(int, font_index);
    QFETCH(int, size);
    QFETCH(int, rotation);
    QFETCH(int, transparency);
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    const QString source = dir.filePath("photo.jpg");
    QVERIFY(photo(900, 600).save(source, "JPEG", 90));

    // The window: load, set the controls as a user would, confirm, save.
    Quillora app;
    app.assets_dir = kAssets;
    app.window->show();
    auto handle = std::make_unique<QFile>(source);
    QVERIFY(handle->open(QIODevice::ReadOnly));
    app.path = SourceFile { source, std::move(handle) };
    app.process_file();
    QVERIFY(app.image.has_value());
    app.font_menu->setCurrentIndex(font_index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it by hand.
    emit app.font_menu->activated(font_index);
    app.set_font_size(size);
    app.set_rotation(rotation);
    app.set_transparency(transparency);
    if (single)
        app.watermark_single->click();
    app.w_m_var = QStringLiteral("Quillora ©");
    {
        // It must exist before check_type runs, and the block ends its life before the save
        // dialog's helper is made.
        quillora::testing::ModalCloser no_boxes;
        app.check_type();
        QCOMPARE(no_boxes.boxes.size(), 0);
    }
    const QString saved = dir.filePath("window.jpg");
    {
        SaveDialogUser user(saved);
        app.save_to_file();
        QCOMPARE(user.error_boxes().size(), 0);
    }
    QVERIFY(QFile::exists(saved));

    // The batch tool, with the same settings, no display.
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    tool.setProcessEnvironment(environment);
    tool.start(kTool,
        QStringList { "--text", "Quillora ©", "--assets", kAssets, source, "--output", dir.filePath("batch") }
            + options);
    // False comes back on a timeout and also when the tool could not be started, so a missing
    // binary fails here.
    QVERIFY(tool.waitForFinished(120'000));
    QCOMPARE(tool.exitCode(), 0);

    const QImage from_window(saved);
    const QImage from_batch(dir.filePath("batch/photo.jpg"));
    // The size comes first because two pictures that both failed to load would compare equal on
    // the next line.
    QCOMPARE(from_window.size(), QSize(900, 600));
    // This compares decoded pixels, not the bytes of the two files.
    QCOMPARE(from_batch, from_window);
    QVERIFY(from_window != QImage(source)); // the watermark is really there
}

QTEST_MAIN(TestBatchWindow)
#include "test_batch_window.moc"
