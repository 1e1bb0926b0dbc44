/*
 * Drives the whole application window with simulated clicks and keys, from opening a file to
 * reading back the one it saved. Each row writes its own source picture into a fresh temporary
 * folder, made the current directory for that row, and builds a new Quillora. A SaveDialogUser
 * stands ready before each click that brings up a dialog, and its counts are checked right after
 * the click. The saved file is judged by its bytes: first its format, then whether the program's
 * own decoder reads it at the same size.
 */
#include "app/quillora.h"
#include "base/settings.h"
#include "picture/decode.h"
#include "save_dialog.h"
#include "support/dng_fixture.h"
#include "support/heif_fixture.h"

#include <QApplication>
#include <QImageReader>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

using namespace quillora;

// The new formats in a real X window: a HEIC and a DNG opened through the open dialog,
// confirmed, saved through the save dialog under each new ending in any case. Run from a
// home-like folder without assets/, as the menu starts it: the dialogs open there and the
// fonts come from the installed folder.
class TestFormatsXvfb : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the rows. The folder is static so that it outlives this slot, and the
    // variable is set before the first Quillora is built, which keeps settings out of the user's
    // own configuration. If the platform is not xcb, the rows are not run.
    void initTestCase()
    {
        static QTemporaryDir settings;
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void open_confirm_save_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        // The name QImageReader gives the format, not the ending: both .tiff and .TIF expect tiff.
        QTest::addColumn<QByteArray>("format");
        // Keep this row first and its name unchanged. The test finds it by this tag to check the
        // starting folder of the open dialog, and after a rename that check would silently no
        // longer run.
        QTest::newRow("HEIC saved as WebP") << "photo.heic"
                                            << "copy.webp" << QByteArray("webp");
        QTest::newRow("DNG saved as WebP") << "shot.dng"
                                           << "copy.WebP" << QByteArray("webp");
        QTest::newRow("HEIC saved as AVIF, upper case") << "photo.heic"
                                                        << "copy.AVIF" << QByteArray("avif");
        QTest::newRow("DNG saved as TIFF") << "shot.dng"
                                           << "copy.tiff" << QByteArray("tiff");
        QTest::newRow("HEIC saved as .TIF") << "photo.heic"
                                            << "copy.TIF" << QByteArray("tiff");
    }

    void open_confirm_save()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QByteArray, format);
        QTemporaryDir home;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(home.path()));
        // Declared after home, so it runs before home is deleted and the process never sits in a
        // removed folder. It also runs when a failed check returns early.
        const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });

        QImage photo(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(x * 255 / 320, 80 + y * 100 / 240, 150));
        fixture::HeifRequest heic;
        heic.pixels = photo;
        const QByteArray bytes = source.endsWith(".dng") ? fixture::make_dng(photo) : fixture::make_heif(heic);
        // A bare name, which lands in the temporary folder because that is now the current
        // directory.
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Flushes the bytes to disk before the application opens the file.
        file.close();

        Quillora app;
        app.assets_dir = window_assets_dir(QStringLiteral(QUILLORA_ASSETS));
        QCOMPARE(app.assets_dir, QStringLiteral(QUILLORA_ASSETS));
        app.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.window.get()));
        {
            // Has to exist before the click, since the dialog has come and gone by the time
            // mouseClick returns. The inner block ends this helper before the second one is made
            // for saving.
            SaveDialogUser user(QDir(home.path()).filePath(source));
            QTest::mouseClick(app.get_file_btn, Qt::LeftButton);
            QCOMPARE(user.dialog.count, 1);
            // The open dialog goes back to where the last file came from; the first starts here.
            if (QTest::currentDataTag() == QLatin1String("HEIC saved as WebP"))
                QCOMPARE(user.dialog.directory, QDir(home.path()).canonicalPath());
            QCOMPARE(user.error_boxes().size(), 0);
        }
        QVERIFY(app.image.has_value());
        QCOMPARE(app.image->size(), photo.size());

        QTest::keyClicks(app.w_m_entry, QStringLiteral("SAMPLE"));
        QTest::mouseClick(app.w_m_confirm, Qt::LeftButton);
        // Confirming leaves the picture in the RGBA8888 working format, whatever the source was.
        QCOMPARE(app.image->format(), QImage::Format_RGBA8888);

        SaveDialogUser user(QDir(home.path()).filePath(target));
        QTest::mouseClick(app.save_btn, Qt::LeftButton);
        QCOMPARE(user.dialog.count, 1);
        // Compared with the canonical path, because the temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(user.dialog.directory, QDir(home.path()).canonicalPath());
        QCOMPARE(user.error_boxes().size(), 0);

        QFile written(QDir(home.path()).filePath(target));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray saved = written.readAll();
        // readAll left the position at the end, and the reader below starts from the current
        // position.
        written.seek(0);
        // AVIF is recognised by its first box, so no Qt plugin for it is needed: four bytes of
        // size, then the type ftyp and the brand avif.
        if (format == "avif")
            QVERIFY(saved.mid(4, 8) == "ftypavif");
        else
            QCOMPARE(QImageReader(&written).format(), format);
        const auto decoded = decode_picture_bytes(saved);
        QVERIFY2(decoded.ok(), decoded.ok() ? "" : decoded.error().c_str());
        QCOMPARE(decoded->image.size(), photo.size());
    }
};

QTEST_MAIN(TestFormatsXvfb)
#include "test_formats_xvfb.moc"
