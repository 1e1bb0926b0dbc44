// Long use on the window's road: load, confirm and save hundreds of times in one process with
// the settings changing every round, and the resident memory must level off; a 100 MP picture
// confirmed again and again keeps one settled size. In the sanitizer build the same rounds run
// fewer times and LeakSanitizer checks what is left at exit.

#include "app/quillora.h"
#include "base/parallel.h"
#include "base/picture_memory.h"
#include "base/settings.h"
#include "export/save_dialog.h"
#include "picture/preview_canvas.h"
#include "picture/picture_files.h"
#include "reliability/bad_files.h"
#include "support/modal_closer.h"
#include "support/shown_app.h"

#include <QApplication>
#include <QPixmapCache>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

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
constexpr int kLargeRounds = 5;
constexpr int kLargeWorkers = 8;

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

// Fixes the parallel loops' worker count on this thread while it lives.
struct WorkersPinned {
    explicit WorkersPinned(int workers) { set_worker_count(workers); }
    ~WorkersPinned() { set_worker_count(0); }
    WorkersPinned(const WorkersPinned&) = delete;
    WorkersPinned& operator=(const WorkersPinned&) = delete;
};

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void load_confirm_save_many_times();
    void large_picture_confirmed_again_and_again();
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

void TestSoak::large_picture_confirmed_again_and_again()
{
    if (!kMeasures)
        QSKIP("the sanitizer's allocator decides what stays resident");
    const QSize size(12000, 8400); // 100 MP: one 4-byte copy is 403 MB
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("large.jpg"));
    {
        QImage picture(size, QImage::Format_RGB32);
        QVERIFY(!picture.isNull());
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgb(x / 50, y / 40, (x + y) / 80);
        }
        QVERIFY(picture.save(source, "JPEG", 80));
    }
    const std::unique_ptr<Quillora> app = shown_app();
    app->assets_dir = QStringLiteral(QUILLORA_ASSETS);
    QCOMPARE(get_file(*app, source).size(), 0);
    QCoreApplication::processEvents(); // the canvas hears its size: the preview is fitted from now on
    const long loaded = resident_kb();

    // Each worker of the preview's resampler holds a ring of converted rows (3 MB here); kept in
    // its thread's arena after the round, they add up to about 20 MB over eight workers. The
    // worker count is fixed so that the fault shows on a machine of any size.
    const WorkersPinned pinned(8);
    std::vector<long> settled;
    for (int round = 1; round <= kLargeRounds; ++round) {
        (round % 2 ? app->watermark_single : app->watermark_repeat)->click();
        app->w_m_entry->setText(QStringLiteral("SAMPLE %1").arg(round));
        {
            ModalCloser closer;
            app->check_type();
            QVERIFY2(closer.boxes.isEmpty(), qPrintable(closer.boxes.value(0).text));
        }
        QCoreApplication::processEvents();
        QCOMPARE(app->image->size(), size);
        QCOMPARE(app->canvas->display_copy().size(), QSize(app->image_width, app->image_height));
        settled.push_back(resident_kb());
    }
    QString figures = QStringLiteral("after load %1 KB, after each confirmation").arg(loaded);
    for (const long kb : settled)
        figures += QStringLiteral(" %1").arg(kb);
    qInfo("resident memory: %s KB", qPrintable(figures));

    // The first round adds the kept source (a second 4-byte copy, on purpose); after it the size
    // holds. The size is read as the user sees it, with no trim first. 8 MB is 2 % of one copy
    // and a third of what eight rings held; the rounds otherwise differ by well under 1 MB.
    const long tolerance_kb = 8 * 1024;
    const long later = *std::max_element(settled.begin() + 1, settled.end());
    QVERIFY2(later - settled.front() < tolerance_kb,
        qPrintable(
            QStringLiteral("grew %1 KB after the first confirmation: %2").arg(later - settled.front()).arg(figures)));
}

int main(int argc, char** argv)
{
    return_freed_buffers_to_system(); // as the program does at start
    QApplication application(argc, argv);
    TestSoak test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_soak.moc"
