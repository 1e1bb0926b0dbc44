/*
 * Checks that write_file_atomically leaves at the target either the whole new file or the earlier
 * one unchanged, with no stray file beside it. It is tried with plain writes in a temporary
 * folder, with refused writes made by a child process, and on a tmpfs that grows by one page per
 * step. The refusal and full-disk tests take their rows from the slot of the same name ending in
 * _data. The full-disk test saves a JPEG of noise from encode_picture, and it is skipped where the
 * tmpfs cannot be mounted.
 */
#include "export/atomic_write.h"
#include "export/encode.h"
#include "fixture_tree.h"
#include "small_disk.h"

#include <QBuffer>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <unistd.h>

using namespace quillora;

namespace {

// A JPEG of noise: it compresses badly, so it is large and every byte of it matters.
QByteArray noisy_jpeg(QSize size)
{
    QImage picture(size, QImage::Format_RGBA8888);
    // The fixed seed gives the same pixels on every run, so a failure at a certain number of pages
    // can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            row[x] = random.generate();
    }
    const Result<Encoded> encoded = encode_picture(picture, {}, {});
    if (!encoded)
        qWarning("%s", encoded.error().c_str());
    // A failed encode comes back as an empty array, which the caller's size check turns into a
    // test failure.
    return encoded ? encoded->bytes : QByteArray();
}

bool decodes_whole(const QByteArray& bytes, QSize size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    return !image.isNull() && image.size() == size;
}

// Writing happens in a child process because permission bits do not stop root, and the full-disk
// test needs root.
const QString kHelper = QStringLiteral(QUILLORA_BINARY_DIR "/tests/export/write_as_user");

} // namespace

class TestAtomicWrite : public QObject {
    Q_OBJECT
private slots:
    void creates_and_replaces();
    void refusals_leave_everything_data();
    void refusals_leave_everything();
    void full_disk_never_truncates_data();
    void full_disk_never_truncates();
};

void TestAtomicWrite::creates_and_replaces()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("photo.jpg");
    QVERIFY(write_file_atomically(target, "first").ok());
    QCOMPARE(read_bytes(target), QByteArray("first"));
    QVERIFY(write_file_atomically(target, "second, longer than the first").ok());
    QCOMPARE(read_bytes(target), QByteArray("second, longer than the first"));
    // A temporary file left behind by either write would show up here as a second entry.
    QCOMPARE(entries(dir.path()), QStringList { "photo.jpg" });
}

void TestAtomicWrite::refusals_leave_everything_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("survivor"); // the earlier file that must stay as it was
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder without write permission") << "locked/photo.jpg"
                                                     << "locked/photo.jpg"
                                                     << "Permission denied";
    QTest::newRow("read-only existing file") << "open/photo.jpg"
                                             << "open/photo.jpg"
                                             << "is not writable";
    // The survivor lies inside the folder that bears the target's name, so replacing or emptying
    // that folder would be noticed.
    QTest::newRow("path is a folder") << "folder.jpg"
                                      << "folder.jpg/inside.txt"
                                      << "directory";
    // The empty survivor says that there is no earlier file to read back.
    QTest::newRow("parent folder missing") << "missing/photo.jpg"
                                           << ""
                                           << "No such file or directory";
}

void TestAtomicWrite::refusals_leave_everything()
{
    QFETCH(QString, target);
    QFETCH(QString, survivor);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(build_refusing_tree(dir.path()));
    const QDir root(dir.path());
    const QString parent = QFileInfo(root.filePath(target)).path();
    const QStringList before = entries(parent);

    const ChildResult child = run_unprivileged(kHelper, dir.path(), { root.filePath(target) });
    QVERIFY2(child.exit_code == 1, qPrintable(child.out + child.err));
    const QStringList lines = child.out.split('\n');
    // value() gives an empty string for a line the child did not print, so a short answer fails
    // the check instead of indexing past the list.
    QCOMPARE(lines.value(0), QStringLiteral("refused"));
    QVERIFY2(lines.value(1).contains(reason), qPrintable(lines.value(1)));

    if (!survivor.isEmpty())
        QCOMPARE(read_bytes(root.filePath(survivor)), kEarlierSave);
    QCOMPARE(entries(parent), before);
}

void TestAtomicWrite::full_disk_never_truncates_data()
{
    QTest::addColumn<QSize>("size");
    // Qt writes large blocks straight through, and holds small ones in its buffer until the
    // final flush, where a full disk used to go unnoticed.
    QTest::newRow("large save, written straight through") << QSize(480, 360);
    QTest::newRow("small save, held in the write buffer") << QSize(140, 105);
}

void TestAtomicWrite::full_disk_never_truncates()
{
    QFETCH(QSize, size);
    const QByteArray fresh = noisy_jpeg(size);
    QVERIFY2(fresh.size() > 2 * 4096, qPrintable(QString::number(fresh.size())));
    const QByteArray earlier = kEarlierSave;
    constexpr qint64 kPage = 4096;
    // Rounds up to whole pages, the unit in which tmpfs hands out space: 4096 bytes take 1 page,
    // 4097 take 2.
    const auto pages = [](qint64 bytes) { return (bytes + kPage - 1) / kPage; };

    QTemporaryDir dir;
    const QString mount_point = dir.filePath("disk");
    QVERIFY(QDir().mkpath(mount_point));
    {
        // The probe's own scope unmounts it before the sweep mounts on the same folder.
        SmallDisk probe(mount_point, 64 * kPage);
        if (!probe.mounted())
            QSKIP("mounting a small tmpfs needs root");
    }

    // From room for the earlier file alone to room for both, a page at a time.
    int kept = 0;
    int replaced = 0;
    // If the earlier file takes 1 page and the new one 3, the sweep tries 1 to 6 pages. The two
    // extra pages leave room beyond the files' own contents, so the last steps can succeed.
    for (qint64 room = pages(earlier.size()); room <= pages(earlier.size()) + pages(fresh.size()) + 2; ++room) {
        // Each step mounts an empty disk and unmounts it at the end of the loop body, so the
        // earlier file has to be written again every time.
        SmallDisk disk(mount_point, room * kPage);
        QVERIFY(disk.mounted());
        const QString target = QDir(mount_point).filePath("photo.jpg");
        QVERIFY(write_bytes(target, earlier));

        const Status written = write_file_atomically(target, fresh);
        const QString step = QStringLiteral("with %1 pages: ").arg(room);
        // Checked before looking at the result, because neither a success nor a failure may leave
        // a temporary file.
        QCOMPARE(entries(mount_point), QStringList { "photo.jpg" });
        if (written) {
            ++replaced;
            QVERIFY2(read_bytes(target) == fresh, qPrintable(step + "reported written, but the file is not the save"));
            QVERIFY(decodes_whole(read_bytes(target), size));
        } else {
            ++kept;
            QVERIFY2(read_bytes(target) == earlier, qPrintable(step + "the earlier file was damaged"));
            QVERIFY2(
                QString::fromStdString(written.error()).contains("No space left on device"), written.error().c_str());
        }
    }
    // The sweep crossed the edge: it saw the disk both too small and large enough.
    QVERIFY(kept > 0);
    QVERIFY(replaced > 0);
}

QTEST_GUILESS_MAIN(TestAtomicWrite)
#include "test_atomic_write.moc"
