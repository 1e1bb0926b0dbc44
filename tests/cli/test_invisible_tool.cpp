// The batch tool's invisible mark end to end: --invisible on every road and format, --key, and
// --detect's lines, report fields and exit statuses.

#include "invisible/mark_pictures.h"
#include "support/batch_run.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quillora;
using quillora::testing::BatchRun;
using quillora::testing::mark_picture;
using quillora::testing::PictureKind;
using quillora::testing::read_bytes;
using quillora::testing::run_batch_tool;
using quillora::testing::write_bytes;

namespace {

// QUILLORA_ASSETS has to be defined as a string literal when this is compiled, because
// QStringLiteral accepts nothing else.
const QString kAssets = QStringLiteral(QUILLORA_ASSETS);

// A photo-like picture saved as format (JPEG at quality 92).
QString save_picture(const QString& path, const char* format, std::uint32_t seed = 1)
{
    const QImage picture = mark_picture(PictureKind::Photo, 800, 600, seed);
    // QVERIFY returns from its function without a value, so it cannot be used in a helper that
    // returns a path; qFatal ends the whole test program instead.
    if (!picture.save(path, format, 92))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Returns the path for use after --key. The mode is set by chmod after the bytes are written, so
// the file ends with exactly these permission bits whatever the umask; the default leaves it to
// its owner alone.
QString write_key(const QDir& dir, const QString& name, const QByteArray& secret, int mode = 0600)
{
    const QString path = dir.filePath(name);
    write_bytes(path, secret);
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
    return path;
}

// No --assets is passed here, so every reading in these tests also shows that --detect works
// without being told where the fonts are.
BatchRun detect(QStringList arguments) { return run_batch_tool(QStringList { "--detect" } + arguments); }

// A run that writes, with the fonts' folder (the tool loads its font before any picture).
BatchRun mark(const QStringList& arguments) { return run_batch_tool(QStringList { "--assets", kAssets } + arguments); }

} // namespace

// Each test works in its own temporary folder, runs the tool on generated pictures and judges it
// by exit status, output text and written files. Marks are checked by a second run with --detect,
// so writing and reading are tested against each other. The statuses expected are 0 for success, 1
// when some picture holds no mark or cannot be read or there was nothing to read, and 2 for a
// usage error.
class InvisibleToolTest : public QObject {
    Q_OBJECT

private slots:
    // Both roads (a JPEG kept at its size takes the banded one), every format, with and without
    // a visible mark and --resize, and standard input to standard output.
    void embeds_what_detect_reads_data()
    {
        // input_format serves both as the file's suffix and as the format name given to the image
        // writer; options are added after the arguments all rows share.
        QTest::addColumn<QString>("input_format");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("streamed");
        QTest::newRow("banded road, alone") << "jpg" << QStringList {} << false;
        QTest::newRow("banded road, after a tiled text") << "jpg" << QStringList { "--text", "SAMPLE" } << false;
        QTest::newRow("banded road, after a logo-less single mark")
            << "jpg" << QStringList { "--text", "© Ana", "--layout", "single" } << false;
        QTest::newRow("whole road, PNG in, JPEG out") << "png" << QStringList { "--text", "SAMPLE" } << false;
        QTest::newRow("whole road, PNG out") << "png" << QStringList { "--format", "png" } << false;
        QTest::newRow("whole road, WebP out")
            << "png" << QStringList { "--format", "webp", "--quality", "90" } << false;
        QTest::newRow("whole road, AVIF out")
            << "png" << QStringList { "--format", "avif", "--quality", "90" } << false;
        QTest::newRow("whole road, TIFF out") << "jpg" << QStringList { "--format", "tiff" } << false;
        QTest::newRow("after --resize, smaller") << "jpg" << QStringList { "--resize", "640", "--text", "A" } << false;
        QTest::newRow("after --resize, enlarged") << "png" << QStringList { "--resize", "1200!" } << false;
        QTest::newRow("standard input to standard output") << "jpg" << QStringList { "--text", "SAMPLE" } << true;
        QTest::newRow("standard input, resized") << "jpg" << QStringList { "--resize", "700" } << true;
    }
    void embeds_what_detect_reads()
    {
        QFETCH(QString, input_format);
        QFETCH(QStringList, options);
        QFETCH(bool, streamed);
        QTemporaryDir dir;
        const QString source = save_picture(dir.filePath("in." + input_format), qPrintable(input_format));
        // The payload has eight characters, the longest the tool accepts, and mixes letters,
        // digits, a hyphen and a dot.
        const QStringList marking = QStringList { "--assets", kAssets, "--invisible", "Ana-27.x" } + options;
        QString marked;
        if (streamed) {
            // The first "-" is the input and the one after -o the output, so the picture's bytes
            // come back in run.out and are saved below for --detect to read.
            const BatchRun run = run_batch_tool(marking + QStringList { "-", "-o", "-" }, read_bytes(source));
            QVERIFY2(run.status == 0, run.err.constData());
            // The suffix names no picture format, so the reader gets no hint from it.
            marked = dir.filePath("streamed.out");
            write_bytes(marked, run.out);
        } else {
            const BatchRun run = run_batch_tool(marking + QStringList { source, "-o", dir.filePath("out") });
            QVERIFY2(run.status == 0, run.err.constData());
            const QStringList outputs = QDir(dir.filePath("out")).entryList(QDir::Files);
            // One input must give one output. The check also guards front() below, which must not
            // be called on an empty list.
            QCOMPARE(outputs.size(), 1);
            marked = dir.filePath("out/" + outputs.front());
        }
        const BatchRun found = detect({ marked });
        QVERIFY2(found.status == 0, found.err.constData());
        // The whole output is compared: the path as it was given, a colon, the payload and a line
        // end, with nothing before or after.
        QCOMPARE(QString::fromUtf8(found.out), marked + ": Ana-27.x\n");
        // Standard input is read the same way (a pipe: JPEG, whose header declares no length
        // the reader checks against the file's size).
        if (!marked.endsWith(".jpg") && !streamed)
            return;
        // Streamed rows come this way as well, although their file does not end in .jpg. With no
        // path to print, the tool names the picture "-".
        const BatchRun piped = run_batch_tool({ "--detect", "-" }, read_bytes(marked));
        QVERIFY2(piped.status == 0, piped.err.constData());
        QCOMPARE(QString::fromUtf8(piped.out), QString("-: Ana-27.x\n"));
    }

    // The tool's default visible mark is a dense tiled text; on a large picture it once hid the
    // mark's own repetition from --detect.
    void finds_the_mark_under_the_default_tiled_text_data()
    {
        QTest::addColumn<QString>("format");
        // The kind travels as an int, a type QVariant already knows, and is cast back to
        // PictureKind in the test.
        QTest::addColumn<int>("kind");
        QTest::newRow("banded road, photo-like") << "jpg" << int(PictureKind::Photo);
        QTest::newRow("banded road, smooth") << "jpg" << int(PictureKind::Smooth);
        QTest::newRow("whole road, photo-like PNG") << "png" << int(PictureKind::Photo);
    }
    void finds_the_mark_under_the_default_tiled_text()
    {
        QFETCH(QString, format);
        QFETCH(int, kind);
        QTemporaryDir dir;
        const QString source = dir.filePath("big." + format);
        // At 3000 by 2000 this has 6,000,000 pixels, over twelve times the 480,000 of the pictures
        // from save_picture, which leaves room for many repeats of the tiled text.
        QVERIFY(mark_picture(PictureKind(kind), 3000, 2000).save(source, qPrintable(format), 92));
        const BatchRun run = mark({ "--text", "SAMPLE", "--invisible", "Ana2027", source, "-o", dir.filePath("out") });
        QVERIFY2(run.status == 0, run.err.constData());
        // value(0) gives an empty name when the folder is empty, so a missing output shows up as a
        // failed detection and not as a crash.
        const QString marked = dir.filePath("out/" + QDir(dir.filePath("out")).entryList(QDir::Files).value(0));
        const BatchRun found = detect({ marked });
        // The message shows standard output, because that is where a "no mark" answer is printed.
        QVERIFY2(found.status == 0, found.out.constData());
        QCOMPARE(QString::fromUtf8(found.out), marked + ": Ana2027\n");
    }

    // Made with a key, found only with it; made without one, found only without one.
    void keys_data()
    {
        // Both columns hold the name of a key file written by the test; an empty name means the
        // run gets no --key.
        QTest::addColumn<QString>("made_with");
        QTest::addColumn<QString>("read_with");
        QTest::addColumn<bool>("found");
        QTest::newRow("the same key") << "first"
                                      << "first" << true;
        QTest::newRow("another key") << "first"
                                     << "second" << false;
        QTest::newRow("no key for a keyed mark") << "first"
                                                 << "" << false;
        QTest::newRow("a key for a public mark") << ""
                                                 << "first" << false;
        QTest::newRow("the public key both ways") << ""
                                                  << "" << true;
    }
    void keys()
    {
        QFETCH(QString, made_with);
        QFETCH(QString, read_with);
        QFETCH(bool, found);
        QTemporaryDir dir;
        const QDir here(dir.path());
        // The two secrets differ only in their last byte, so the "another key" row shows that even
        // this small a change hides the mark.
        write_key(here, "first", "a secret of twenty-four b");
        write_key(here, "second", "a secret of twenty-four c");
        const QString source = save_picture(dir.filePath("in.jpg"), "JPEG");
        QStringList marking { "--invisible", "Keyed", source, "-o", dir.filePath("out") };
        // The option is left out altogether for an empty name; filePath("") would pass the folder
        // itself, which is refused as a key.
        if (!made_with.isEmpty())
            marking << "--key" << here.filePath(made_with);
        // Marking has to succeed first, or a later "no mark" could come from a missing file and
        // not from the key.
        QCOMPARE(mark(marking).status, 0);
        QStringList reading { dir.filePath("out/in.jpg") };
        if (!read_with.isEmpty())
            reading << "--key" << here.filePath(read_with);
        const BatchRun run = detect(reading);
        // A key that does not fit is no error: the run says "no mark" on standard output and ends
        // with 1, just as for an unmarked picture.
        QCOMPARE(run.status, found ? 0 : 1);
        QCOMPARE(QString::fromUtf8(run.out), dir.filePath("out/in.jpg") + (found ? ": Keyed\n" : ": no mark\n"));
    }

    // A folder of marked, unmarked and broken pictures: a line each, in order, the report's
    // fields, and exit 1 until every picture holds a mark.
    void detect_over_a_folder()
    {
        QTemporaryDir dir;
        const QDir here(dir.path());
        QVERIFY(here.mkpath("plain") && here.mkpath("shots"));
        save_picture(dir.filePath("plain/a.jpg"), "JPEG", 1);
        save_picture(dir.filePath("plain/b.png"), "PNG", 2);
        save_picture(dir.filePath("plain/c.jpg"), "JPEG", 3);
        // Outputs keep the names of their inputs, so shots ends up with a.jpg and b.png marked,
        // c.jpg copied without a mark, and d.jpg which no decoder can open.
        QCOMPARE(mark({ "--invisible", "First", dir.filePath("plain/a.jpg"), "-o", dir.filePath("shots") }).status, 0);
        QCOMPARE(mark({ "--invisible", "Second", "--format", "png", dir.filePath("plain/b.png"), "-o",
                          dir.filePath("shots") })
                     .status,
            0);
        QFile::copy(dir.filePath("plain/c.jpg"), dir.filePath("shots/c.jpg"));
        write_bytes(dir.filePath("shots/d.jpg"), "not a picture at all");

        const QString report = dir.filePath("report.jsonl");
        // Three jobs share four files and may finish in any order; the lines and the report must
        // still follow the file names.
        const BatchRun run = detect({ "-j", "3", dir.filePath("shots"), "--report", report });
        QCOMPARE(run.status, 1);
        const QString shots = dir.filePath("shots/");
        // d.jpg has no line here, because a picture that cannot be read is reported on standard
        // error.
        QCOMPARE(QString::fromUtf8(run.out),
            shots + "a.jpg: First\n" + shots + "b.png: Second\n" + shots + "c.jpg: no mark\n");
        QVERIFY2(run.err.contains("d.jpg"), run.err.constData());

        QList<QJsonObject> lines;
        for (const QByteArray& line : read_bytes(report).split('\n'))
            if (!line.isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        // Four pictures and the closing summary make five lines. Checking the count first keeps
        // the indexes below in range.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0]["mark"].toString(), QString("First"));
        // Smaller means surer in this field: a found mark lies below 1e-9, and the unmarked c.jpg
        // must lie above it.
        QVERIFY(lines[0]["confidence"].toDouble() < 1e-9);
        QCOMPARE(lines[0]["status"].toString(), QString("read"));
        QCOMPARE(lines[1]["mark"].toString(), QString("Second"));
        QVERIFY(lines[2]["mark"].isNull());
        QVERIFY(lines[2]["confidence"].toDouble() > 1e-9);
        QCOMPARE(lines[3]["status"].toString(), QString("failed"));
        // A picture that could not be read has no answer to give, so the field must be absent.
        QVERIFY(!lines[3].contains("mark"));
        QVERIFY(lines[4]["summary"].toBool());
        QCOMPARE(lines[4]["failed"].toInt(), 1);

        // Only marked pictures left: every one holds a mark.
        QVERIFY(QFile::remove(dir.filePath("shots/c.jpg")) && QFile::remove(dir.filePath("shots/d.jpg")));
        const BatchRun marked = detect({ "-q", dir.filePath("shots") });
        QCOMPARE(marked.status, 0);
        // With -q and nothing wrong, standard error must stay completely empty.
        QCOMPARE(marked.err, QByteArray());
        // With the report on standard output, the lines go to standard error: the output stays JSON.
        const BatchRun streamed = detect({ dir.filePath("shots"), "--report", "-" });
        QCOMPARE(streamed.status, 0);
        // Splitting after the last line end leaves an empty piece, which is let through; each
        // other piece must parse as a JSON object by itself.
        for (const QByteArray& line : streamed.out.split('\n'))
            QVERIFY2(line.isEmpty() || QJsonDocument::fromJson(line).isObject(), line.constData());
        QVERIFY2(streamed.err.contains("a.jpg: First"), streamed.err.constData());
        // The fonts' folder of a command kept for marking does not stop the reading.
        QCOMPARE(detect({ "-q", "--assets", kAssets, dir.filePath("shots") }).status, 0);
        // Nothing to read is no success either; an INPUT that does not exist is a usage error.
        QVERIFY(QDir(dir.path()).mkpath("empty"));
        // An empty folder ends with 1, like a run that found no mark, while a path that does not
        // exist ends with 2.
        QCOMPARE(detect({ dir.filePath("empty") }).status, 1);
        QCOMPARE(detect({ dir.filePath("plain/missing.jpg") }).status, 2);
    }

    // Usage errors: payloads, key files, and --detect beside options that write.
    void refuses_data()
    {
        // "@" stands for the temporary folder, whose path is not known until the test runs; words
        // is a piece of the message expected on standard error.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("words");
        // Nine characters, one more than the limit.
        QTest::newRow("payload too long") << QStringList { "--invisible", "NineChars" } << "1 to 8 characters";
        QTest::newRow("payload empty") << QStringList { "--invisible", "" } << "1 to 8 characters";
        QTest::newRow("payload with a blank") << QStringList { "--invisible", "Ana 27" } << "may hold only";
        // Three letters, well within the length limit, so only the character set can be the reason
        // for refusal.
        QTest::newRow("payload not ASCII") << QStringList { "--invisible", "Åna" } << "may hold only";
        QTest::newRow("key file missing") << QStringList { "--invisible", "A", "--key", "@/none" } << "key file";
        QTest::newRow("key file short") << QStringList { "--invisible", "A", "--key", "@/short" } << "16 bytes";
        QTest::newRow("key file too long") << QStringList { "--invisible", "A", "--key", "@/long" } << "4096";
        QTest::newRow("key is a folder") << QStringList { "--invisible", "A", "--key", "@" } << "not a file";
        // The key file itself is valid here, which leaves the missing --invisible as the only
        // fault.
        QTest::newRow("key without a mark") << QStringList { "--text", "A", "--key", "@/good" } << "needs --invisible";
        QTest::newRow("detect with --output") << QStringList { "--detect", "-o", "@/out" } << "--output cannot go";
        QTest::newRow("detect with --text") << QStringList { "--detect", "--text", "A" } << "--text cannot go";
        QTest::newRow("detect with --invisible") << QStringList { "--detect", "--invisible", "A" } << "--invisible";
        QTest::newRow("detect with --format") << QStringList { "--detect", "--format", "png" } << "--format";
        QTest::newRow("detect with --dry-run") << QStringList { "--detect", "--dry-run" } << "--dry-run";
        QTest::newRow("detect with a key missing") << QStringList { "--detect", "--key", "@/none" } << "key file";
    }
    void refuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, words);
        QTemporaryDir dir;
        const QDir here(dir.path());
        // The lengths sit right at the limits: 15 bytes is one below the smallest key, 4097 one
        // above the largest, and "good" has exactly the 16 required.
        write_key(here, "short", "fifteen bytes..");
        write_key(here, "long", QByteArray(4097, 'k'));
        write_key(here, "good", "sixteen bytes...");
        const QString source = save_picture(dir.filePath("in.jpg"), "JPEG");
        // Replaces "@" inside each argument, so "@/short" becomes the path of the short key and a
        // lone "@" the folder itself.
        arguments.replaceInStrings("@", dir.path());
        // Only marking rows get an output folder. Adding -o to a --detect row would itself be
        // refused and could hide the message the row is about.
        const bool writes = !arguments.contains("--detect");
        arguments << source;
        if (writes)
            arguments << "-o" << dir.filePath("out");
        const BatchRun run = run_batch_tool(arguments);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(words.toUtf8()), run.err.constData());
        // A usage error must be caught before anything is written, so not even the output folder
        // may appear.
        QVERIFY(!QDir(dir.filePath("out")).exists());
    }

    // A key file others may read is said once a run, whatever the pictures; one kept private is not.
    void warns_of_a_readable_key_data()
    {
        // Modes are octal: 0600 gives access to the owner only, 0640 adds reading for the group
        // and 0644 for everyone.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("warnings");
        QTest::newRow("private") << 0600 << 0;
        QTest::newRow("group may read") << 0640 << 1;
        QTest::newRow("anyone may read") << 0644 << 1;
    }
    void warns_of_a_readable_key()
    {
        QFETCH(int, mode);
        QFETCH(int, warnings);
        QTemporaryDir dir;
        const QString key = write_key(QDir(dir.path()), "key", "a secret of twenty-four b", mode);
        QVERIFY(QDir(dir.path()).mkpath("in"));
        // Two pictures use the same key, so a warning repeated for each picture would count 2
        // where 1 is expected.
        save_picture(dir.filePath("in/a.jpg"), "JPEG", 1);
        save_picture(dir.filePath("in/b.jpg"), "JPEG", 2);
        const BatchRun run = mark({ "--invisible", "W", "--key", key, dir.filePath("in"), "-o", dir.filePath("out") });
        // A key that others can read brings a warning but does not stop the run.
        QCOMPARE(run.status, 0);
        QCOMPARE(int(run.err.count("can be read by others")), warnings);
        // Status 0 needs a mark in both outputs, so this also shows that the key was really used
        // in spite of the warning.
        QCOMPARE(detect({ "--key", key, dir.filePath("out") }).status, 0);
    }

    // --update makes an output again when the payload or the key changes, and keeps it otherwise.
    void update_counts_the_mark()
    {
        QTemporaryDir dir;
        const QDir here(dir.path());
        write_key(here, "first", "a secret of twenty-four b");
        write_key(here, "second", "a secret of twenty-four c");
        const QString source = save_picture(dir.filePath("in.jpg"), "JPEG");
        const QString out = dir.filePath("out");
        // Returns what the run says on standard error. Each call works on the output left by the
        // one before, so the order of the checks below matters.
        const auto run = [&](const QStringList& marks) {
            return QString::fromUtf8(mark(marks + QStringList { "--update", "-v", source, "-o", out }).err);
        };
        QVERIFY(run({ "--invisible", "One" }).contains("1 written"));
        QVERIFY(run({ "--invisible", "One" }).contains("up to date"));
        QVERIFY(run({ "--invisible", "Two" }).contains("1 written"));
        // The payload stays "Two" and only a key is added, which must be enough to make the output
        // again; the second key below tests a change from one key to another.
        QVERIFY(run({ "--invisible", "Two", "--key", here.filePath("first") }).contains("1 written"));
        QVERIFY(run({ "--invisible", "Two", "--key", here.filePath("first") }).contains("up to date"));
        QVERIFY(run({ "--invisible", "Two", "--key", here.filePath("second") }).contains("1 written"));
        // Dropping the invisible mark for a visible one counts as a change too.
        QVERIFY(run({ "--text", "SAMPLE" }).contains("1 written"));
        QVERIFY(!read_bytes(out + "/in.jpg").contains("a secret of twenty-four"));
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included after the
// class because Q_OBJECT is used in a .cpp file, and the generated code needs the full class
// declaration.
QTEST_GUILESS_MAIN(InvisibleToolTest)
#include "test_invisible_tool.moc"
