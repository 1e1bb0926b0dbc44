// The batch tool over hostile inputs: each next to a good picture, so every row shows the bad
// file reported by name with its reason, nothing written for it, the good one still written,
// and a header bomb refused without the memory it claims.

#include "support/files_below.h"
#include "reliability/bad_input_table.h"
#include "reliability/hostile_text.h"
#include "reliability/tool_run.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace quillora::testing;

namespace {

const QString kTool = QStringLiteral(QUILLORA_BINARY_DIR "/cli/quillora-batch");
const QString kAssets = QStringLiteral(QUILLORA_ASSETS);

int entries_below_count(const QString& dir) { return int(files_below(dir).size()); }

// The memory a bomb may cost beyond a run over a good picture alone.
constexpr long kBombAllowanceKb = 100 * 1024;

} // namespace

class TestBadInputBatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bad_file_beside_a_good_one_data();
    void bad_file_beside_a_good_one();
    void extreme_legal_shapes_are_written_data();
    void extreme_legal_shapes_are_written();
    void hostile_texts_are_stamped_data();
    void hostile_texts_are_stamped();
    void broken_font_stops_the_run_data();
    void broken_font_stops_the_run();
    void output_folder_disappears_mid_batch();

private:
    QTemporaryDir dir_;
    QString good_;
    long baseline_kb_ = 0;
};

void TestBadInputBatch::initTestCase()
{
    QVERIFY(dir_.isValid());
    good_ = dir_.filePath(QStringLiteral("good.jpg"));
    QVERIFY(noise(480, 320).save(good_, "JPEG")); // room for a copy of the mark: an unmarked picture fails
    const ToolRun alone
        = run_program(kTool, { "--text", "SAMPLE", "--assets", kAssets, good_, "-o", dir_.filePath("baseline") });
    QCOMPARE(alone.status, 0);
    baseline_kb_ = alone.peak_kb;
}

void TestBadInputBatch::bad_file_beside_a_good_one_data()
{
    QTest::addColumn<int>("index");
    const auto inputs = bad_inputs();
    for (int i = 0; i < int(inputs.size()); ++i)
        if (inputs[std::size_t(i)].kind != BadKind::Folder) // a folder input is a folder of pictures here
            QTest::newRow(inputs[std::size_t(i)].row) << i;
}

void TestBadInputBatch::bad_file_beside_a_good_one()
{
    QFETCH(int, index);
    const BadInput input = bad_inputs()[std::size_t(index)];
    QTemporaryDir dir;
    const QString in = dir.filePath("in");
    QVERIFY(QDir().mkpath(in));
    QVERIFY(make_bad_input(in, input));
    const QString bad = in + "/" + input.file;
    const QString out = dir.filePath("out");

    const ToolRun run = run_program(kTool, { "--text", "SAMPLE", "--assets", kAssets, good_, bad, "-o", out });
    if (input.kind == BadKind::Missing) {
        // A missing INPUT is a mistake in the command: said before anything is written.
        QVERIFY2(run.status == 2, qPrintable(QString("status %1: %2").arg(run.status).arg(run.err)));
        QVERIFY2(run.err.contains("the INPUT '" + bad + "' does not exist"), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(out));
        return;
    }
    QVERIFY2(run.status == 1, qPrintable(QString("status %1: %2").arg(run.status).arg(run.err)));
    QCOMPARE(files_below(out), QStringList { "good.jpg" });
    const QString line = "quillora-batch: " + bad + ": " + expected_reason(input, true);
    QVERIFY2(run.err.contains(line), qPrintable(run.err));
    QVERIFY2(run.err.endsWith("1 written, 1 failed\n"), qPrintable(run.err));
    if (input.costs_little())
        QVERIFY2(run.peak_kb - baseline_kb_ < kBombAllowanceKb,
            qPrintable(QString("peak %1 KB against %2 KB for a good picture").arg(run.peak_kb).arg(baseline_kb_)));
}

void TestBadInputBatch::extreme_legal_shapes_are_written_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("layout");
    for (const QSize size : { QSize(1, 100000), QSize(100000, 1) })
        for (const char* layout : { "tiled", "single" })
            QTest::addRow("%d x %d, %s", size.width(), size.height(), layout) << size << QString(layout);
}

// Legal, but beyond JPEG's 65500-pixel sides: as JPEG refused in words; as PNG too, since a
// line one pixel across holds no pixel of the mark, and an unmarked picture is not written.
void TestBadInputBatch::extreme_legal_shapes_are_written()
{
    QFETCH(QSize, size);
    QFETCH(QString, layout);
    QTemporaryDir dir;
    const QString source = dir.filePath("line.png");
    QVERIFY(noise(size.width(), size.height()).save(source, "PNG"));
    const QStringList common { "--text", "SAMPLE", "--layout", layout, "--assets", kAssets, source };

    const ToolRun png = run_program(kTool,
        QStringList(common) << "--format"
                            << "png"
                            << "-o" << dir.filePath("png"));
    QCOMPARE(png.status, 1);
    QVERIFY2(png.err.contains("quillora-batch: " + source + ": the mark draws nothing on this picture"),
        qPrintable(png.err));
    QCOMPARE(files_below(dir.filePath("png")), QStringList {});

    const ToolRun jpeg = run_program(kTool, QStringList(common) << "-o" << dir.filePath("jpg"));
    QCOMPARE(jpeg.status, 1);
    const QString line = "quillora-batch: " + source + ": a JPEG cannot be wider or taller than 65500 pixels";
    QVERIFY2(jpeg.err.contains(line), qPrintable(jpeg.err));
    QCOMPARE(files_below(dir.filePath("jpg")), QStringList {});
}

void TestBadInputBatch::hostile_texts_are_stamped_data()
{
    QTest::addColumn<QString>("text");
    for (const auto& [row, text] : hostile_texts())
        QTest::newRow(row) << text;
}

void TestBadInputBatch::hostile_texts_are_stamped()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    for (const char* layout : { "tiled", "single" }) {
        const ToolRun run = run_program(
            kTool, { "--text", text, "--layout", layout, "--overwrite", "--assets", kAssets, good_, "-o", out });
        // Stamped, or (a text too long for a row, one of blanks) refused in words, nothing written.
        if (run.status == 1) {
            QVERIFY2(run.err.contains("good.jpg: the mark draws nothing on this picture: "), qPrintable(run.err));
            QVERIFY(!QFileInfo::exists(out + "/good.jpg"));
            continue;
        }
        QVERIFY2(run.status == 0, qPrintable(run.err.left(2000)));
        QCOMPARE(QImage(out + "/good.jpg").size(), QSize(480, 320));
        QFile::remove(out + "/good.jpg");
    }
}

void TestBadInputBatch::broken_font_stops_the_run_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QFile real(kAssets + "/arial.ttf");
    QVERIFY(real.open(QIODevice::ReadOnly));
    const QByteArray font = real.readAll();
    QByteArray flipped = font;
    for (qsizetype i = 12; i < flipped.size(); i += 61)
        flipped[i] = char(flipped[i] ^ 0x5a);
    QTest::newRow("truncated") << font.left(font.size() / 3);
    QTest::newRow("bit-flipped") << flipped;
    QTest::newRow("not a font") << QByteArray("<html><body>404 Not Found</body></html>\n");
}

// The font is checked before any picture: a broken one ends the run at once, by file name.
void TestBadInputBatch::broken_font_stops_the_run()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString assets = dir.filePath("assets");
    QVERIFY(QDir().mkpath(assets));
    QFile font(assets + "/arial.ttf");
    QVERIFY(font.open(QIODevice::WriteOnly) && font.write(bytes) == bytes.size());
    font.close();
    const ToolRun run
        = run_program(kTool, { "--text", "SAMPLE", "--assets", assets, good_, "-o", dir.filePath("out") });
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(assets + "/arial.ttf"), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(dir.filePath("out/good.jpg")));
}

// One worker, many pictures; once the first result is there, the output folder is replaced by
// a file, so it can be neither written nor made again. Every later picture fails by name, none
// is lost from the count, and nothing crashes.
void TestBadInputBatch::output_folder_disappears_mid_batch()
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in");
    QVERIFY(QDir().mkpath(in));
    constexpr int kPictures = 240; // many more than one look of the test takes to write
    const QByteArray jpeg = encode(noise(800, 600), "jpeg");
    for (int i = 0; i < kPictures; ++i) {
        QFile file(QString("%1/p%2.jpg").arg(in).arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size());
    }
    const QString out = dir.filePath("out");

    QProcess tool;
    tool.start(kTool, { "--text", "SAMPLE", "--assets", kAssets, "-j", "1", in, "-o", out });
    QVERIFY(tool.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(out).entryList({ "*.jpg" }, QDir::Files).isEmpty(), 60000);
    // Held while the folder goes, so a fast machine cannot finish the batch in between, and no
    // staging file comes back during the removal.
    QVERIFY(::kill(pid_t(tool.processId()), SIGSTOP) == 0);
    const bool removed = QDir(out).removeRecursively();
    {
        QFile blocker(out);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("in the way\n");
    }
    QVERIFY(::kill(pid_t(tool.processId()), SIGCONT) == 0);
    QVERIFY(removed);
    // It may have ended while the folder was being removed, and then is no longer waited on.
    QVERIFY(tool.state() == QProcess::NotRunning || tool.waitForFinished(120000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);

    const QStringList lines = QString::fromUtf8(tool.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    const QStringList summary = lines.last().split(' ');
    QCOMPARE(summary.size(), 4); // "N written, M failed"
    const int written = summary[0].toInt();
    const int failed = summary[2].toInt();
    QCOMPARE(written + failed, kPictures);
    QVERIFY2(failed > 0, qPrintable(lines.last()));
    int named = 0;
    for (const QString& line : lines)
        named += line.startsWith("quillora-batch: " + in + "/p") && line.size() > in.size() + 30;
    QCOMPARE(named, failed);
    QFile blocker(out);
    QVERIFY(blocker.open(QIODevice::ReadOnly));
    QCOMPARE(blocker.readAll(), QByteArray("in the way\n"));
    QCOMPARE(entries_below_count(dir.path()), kPictures + 1); // the inputs and the blocker: no stray files
}

QTEST_GUILESS_MAIN(TestBadInputBatch)
#include "test_bad_input_batch.moc"
