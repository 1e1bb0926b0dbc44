// A job runner's contract on one machine: eight shares of a job run at once into one output
// folder, one of them killed mid-run and started again with --skip-existing.

#include "cli/shard.h"
#include "support/batch_run.h"
#include "support/file_bytes.h"
#include "support/files_below.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <signal.h>

using namespace quillora;
using namespace quillora::testing;

namespace {

// Shares are numbered from 0, so the loops run k from 0 to 7 and kVictim must stay below kShares:
// it is both a shard number and an index into the process list.
constexpr int kShares = 8;
constexpr int kVictim = 3;
constexpr int kPictures = 200;

QByteArray jpeg_of(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Each non-empty line becomes one entry, which skips the empty piece after a final newline. A line
// that does not parse still adds an empty object, so the size counts lines, not valid records.
QList<QJsonObject> report_of(const QString& path)
{
    QList<QJsonObject> objects;
    for (const QByteArray& line : read_bytes(path).split('\n'))
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    return objects;
}

} // namespace

class TestBatchShards : public QObject {
    Q_OBJECT

private slots:
    void eight_shares_one_killed_and_resumed()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath("in");
        const QString out = dir.filePath("out");
        // The victim's pictures are larger, so that the kill lands while it works.
        const QByteArray small = jpeg_of(64, 48);
        const QByteArray large = jpeg_of(640, 480);
        QStringList expected;
        int victim_share = 0;
        for (int i = 0; i < kPictures; ++i) {
            // For example, i = 137 gives day7/IMG_0137.jpg.
            const QString relative = QString("day%1/IMG_%2.jpg").arg(i % 10).arg(i, 4, 10, QChar('0'));
            // The share is worked out from the path relative to the input folder, the same form
            // the report check passes to in_shard later.
            const bool victims = in_shard(relative.toStdString(), { kVictim, kShares });
            victim_share += victims ? 1 : 0;
            write_bytes(in + "/" + relative, victims ? large : small);
            expected << relative;
        }
        // Pictures are made in the order day0, day1, day2, but sorted order puts day0/IMG_0010.jpg
        // right after day0/IMG_0000.jpg. The later list comparison depends on order.
        expected.sort();
        // An even split would give 25 pictures, but in_shard decides the real number. Too small a
        // share would leave little to interrupt.
        QVERIFY(victim_share > 5);

        // The first run and the resumed one get identical arguments, so both name the same report
        // file for their share.
        const auto arguments = [&](int k) {
            return QStringList { "--text", "S", "--assets", QStringLiteral(QUILLORA_ASSETS), "-r", "-j", "1",
                "--skip-existing", "--shard", QString("%1/%2").arg(k).arg(kShares), "--report",
                dir.filePath(QString("report-%1.jsonl").arg(k)), in, "-o", out };
        };
        // QProcess can be neither copied nor moved, so the vector holds pointers; the objects stay
        // put as it grows.
        std::vector<std::unique_ptr<QProcess>> shares;
        for (int k = 0; k < kShares; ++k) {
            shares.push_back(std::make_unique<QProcess>());
            start_batch_tool(*shares.back(), arguments(k));
        }

        // Killed outright once it has finished a picture, as an evicted node would be.
        QProcess& victim = *shares[kVictim];
        const QString victim_report = dir.filePath(QString("report-%1.jsonl").arg(kVictim));
        // qWaitFor keeps the event loop running between polls, so the other shares' process events
        // are handled meanwhile.
        QVERIFY(QTest::qWaitFor([&] { return !report_of(victim_report).isEmpty(); }, 60'000));
        ::kill(static_cast<pid_t>(victim.processId()), SIGKILL);
        QVERIFY(victim.waitForFinished(60'000));
        // A death by signal shows as CrashExit; a share that had ended by itself would fail here.
        QCOMPARE(victim.exitStatus(), QProcess::CrashExit);
        // Counted after the process is gone, so the number is final, and before the restart, which
        // uses the same report path.
        const int reported_before = static_cast<int>(report_of(victim_report).size());
        QVERIFY2(reported_before < victim_share, "the kill came after the share was done");

        QProcess again;
        start_batch_tool(again, arguments(kVictim));
        const BatchRun resumed = finish_batch_tool(again);
        QVERIFY2(resumed.status == 0, resumed.err.constData());
        for (int k = 0; k < kShares; ++k) {
            if (k == kVictim)
                continue;
            // All shares must have ended before the output folder and reports are checked.
            const BatchRun run = finish_batch_tool(*shares[k]);
            QVERIFY2(run.status == 0, run.err.constData());
        }

        // Every input has exactly one output, complete; nothing half-written or staged is left.
        QStringList outputs = files_below(out);
        // Comparing whole lists catches missing and extra files alike, and requires the output
        // tree to mirror the input tree.
        QCOMPARE(outputs, expected);
        for (const QString& name : outputs)
            QVERIFY2(!QImage(out + "/" + name).isNull(), qPrintable(name));

        // The reports add up: each input once, in its own share, none failed.
        QSet<QString> seen;
        int skipped_by_resume = 0;
        for (int k = 0; k < kShares; ++k) {
            const QList<QJsonObject> lines = report_of(dir.filePath(QString("report-%1.jsonl").arg(k)));
            QVERIFY(!lines.isEmpty());
            const QJsonObject summary = lines.last();
            QVERIFY(summary["summary"].toBool());
            QCOMPARE(summary["shard"].toString(), QString("%1/%2").arg(k).arg(kShares));
            QCOMPARE(summary["failed"].toInt(), 0);
            // The last line is the summary, so a share of 25 pictures has 26 lines and its counts
            // must add up to 25. For the victim, this holds only if the killed run's lines are not
            // counted beside the resumed run's.
            QCOMPARE(summary["written"].toInt() + summary["skipped"].toInt(), int(lines.size()) - 1);
            for (const QJsonObject& line : lines.mid(0, lines.size() - 1)) {
                const QString relative = QDir(in).relativeFilePath(line["input"].toString());
                QVERIFY2(in_shard(relative.toStdString(), { k, kShares }), qPrintable(relative));
                QVERIFY2(!seen.contains(relative), qPrintable(relative));
                seen.insert(relative);
                if (k == kVictim && line["status"].toString() == u"skipped") {
                    QCOMPARE(line["reason"].toString(), "exists");
                    ++skipped_by_resume;
                }
            }
        }
        QCOMPARE(seen.size(), kPictures);
        // More skips than reported lines are allowed, since an output may have been in place at
        // the kill without its line written yet.
        QVERIFY(skipped_by_resume >= reported_before); // what the killed run finished was not made again
    }

    // While one share is watched, the event loop sees others end; they are still read.
    void a_share_ended_while_another_was_watched()
    {
        QProcess share;
        start_batch_tool(share, { "--version" });
        // Waiting on the state lets the event loop handle the exit first, so finish_batch_tool
        // receives a process that has already ended and must still return its status and output.
        QVERIFY(QTest::qWaitFor([&] { return share.state() == QProcess::NotRunning; }, 60'000));
        const BatchRun run = finish_batch_tool(share);
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.startsWith("quillora-batch "), run.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestBatchShards)
#include "test_batch_shards.moc"
