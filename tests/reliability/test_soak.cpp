// Long use on the window's road: load, confirm and save hundreds of times in one process with
// the settings changing every round, and the resident memory must level off. In the sanitizer
// build the same rounds run fewer times and LeakSanitizer checks what is left at exit.

#include "app/quillora.h"
#include "base/settings.h"
#include "export/save_dialog.h"
#include "picture/picture_files.h"
#include "reliability/bad_files.h"

#include <QApplication>
#include <QPixmapCache>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <map>

using namespace quillora;
using namespace quillora::testing;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 20;
constexpr bool kMeasures = false; // the sanitizer's own memory hides ours
#else
constexpr int kRounds = 300;
constexpr bool kMeasures = true;
#endif

long resident_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

const std::array<QString, 5> kTexts {
    QStringLiteral("SAMPLE"),
    QStringLiteral("© Ana Lima 2026"),
    QStringLiteral("שלום עולם ABC مرحبا"),
    QStringLiteral("👨‍👩‍👧 e\u0301\u0302 fi ffl"),
    QStringLiteral("long watermark text that runs past the edge of the picture on every row"),
};

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void load_confirm_save_many_times();
};

void TestSoak::load_confirm_save_many_times()
{
    // Qt's pixmap cache (10 MB by default) fills with the file dialogs' icons, a new key per
    // dialog, for several hundred rounds before it starts evicting: bounded, and Qt's. Held
    // small here, so what grows is anything else.
    QPixmapCache::setCacheLimit(1024);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(noise(800, 600).save(source, "JPEG"));
    const QString output = dir.filePath(QStringLiteral("stamped.jpg"));
    Quillora app;
    app.assets_dir = QStringLiteral(QUILLORA_ASSETS);

    std::map<int, long> resident;
    QByteArray previous;
    for (int round = 1; round <= kRounds; ++round) {
        QCOMPARE(get_file(app, source).size(), 0);

        app.font_menu->setCurrentIndex(round % int(kFontTypes.size()));
        app.set_font_size(20 + (round * 37) % 181);
        app.set_rotation((round * 13) % 181);
        app.set_transparency((round * 29) % 256);
        (round % 2 ? app.watermark_single : app.watermark_repeat)->click();
        app.w_m_entry->setText(kTexts[std::size_t(round) % kTexts.size()]);
        {
            ModalCloser closer;
            app.check_type();
            QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.boxes.value(0).text));
        }
        QCOMPARE(app.image->size(), QSize(800, 600));
        QCOMPARE(app.image->format(), QImage::Format_RGBA8888);

        SaveDialogUser user(output);
        app.save_to_file();
        QVERIFY2(user.error_boxes().isEmpty(), qPrintable(user.error_boxes().value(0).text));
        QFile saved(output);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY(bytes != previous); // this round's settings, not an earlier round's file
        QCOMPARE(QImage::fromData(bytes).size(), QSize(800, 600));
        previous = bytes;

        if (round == 10 || round == 100 || round == 300)
            resident[round] = resident_kb();
    }
    if (!kMeasures)
        return;
    qInfo("resident memory: round 10 %ld KB, round 100 %ld KB, round 300 %ld KB", resident[10], resident[100],
        resident[300]);
    QVERIFY2(resident[300] - resident[100] < 5 * 1024,
        qPrintable(QString("grew %1 KB from round 100 to 300").arg(resident[300] - resident[100])));
}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    TestSoak test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_soak.moc"
