// Writing the outputs: never replacing what must stay, and the pipeline's per-file failures.

#include "base/settings.h"
#include "export/atomic_write.h"
#include "cli/hints.h"
#include "cli/watermark_file.h"
#include "watermark/text_engine.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace quillora;
namespace fs = std::filesystem;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike. The checks below compare with non-empty bytes, which a missing file cannot match.
QByteArray read_bytes(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from the function they stand in. A failed write marks the test as
// failed but leaves only this helper; the calling test goes on to its next line.
void write_bytes(const fs::path& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path.string()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Hidden names are listed too, so a leftover staging file whose name starts with a dot would still
// show up in the comparisons.
QStringList entries(const fs::path& dir)
{
    return QDir(QString::fromStdString(dir.string())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, and QFETCH reads the
// row's columns by name. Each run builds its files in a new QTemporaryDir, so rows share nothing
// and may run alone or in any order. The tests call the publishing, watermarking and hint
// functions directly, without starting the tool.
class TestBatchFiles : public QObject {
    Q_OBJECT

private slots:
    // "already" says what stands at the target beforehand, "replace" picks Existing::Replace over
    // Existing::Keep, and "written" is whether publishing must succeed.
    void publishing_data()
    {
        QTest::addColumn<QString>("already");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("written");
        QTest::newRow("new file") << "" << false << true;
        QTest::newRow("existing file kept") << "file" << false << false;
        // The name is taken although nothing can be opened through it. A check that follows links
        // would call it free, so this row needs the link itself to count as existing.
        QTest::newRow("dangling symbolic link kept") << "dangling link" << false << false;
        QTest::newRow("existing file replaced on request") << "file" << true << true;
        QTest::newRow("link to a file elsewhere replaced as the link") << "link elsewhere" << true << true;
        QTest::newRow("dangling link replaced as the link") << "dangling link" << true << true;
    }
    void publishing()
    {
        QFETCH(QString, already);
        QFETCH(bool, replace);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        const fs::path target = root / "a.jpg";
        if (already == u"file")
            write_bytes(target, "old");
        // nowhere.jpg is never created, so the link has a name in the folder but leads to no file.
        if (already == u"dangling link")
            fs::create_symlink(root / "nowhere.jpg", target);
        // The linked file lives in a second folder, so it does not appear in entries(root), which
        // must list a.jpg alone after a successful write.
        QTemporaryDir elsewhere;
        const fs::path precious = fs::path(elsewhere.path().toStdString()) / "precious.txt";
        if (already == u"link elsewhere") {
            write_bytes(precious, "keep me");
            fs::create_symlink(precious, target);
        }
        // Taken after the set-up and before publishing, so a refused write can be shown to have
        // neither added nor removed a name.
        const QStringList before = entries(root);

        const Status status = publish_file(target, "new", replace ? Existing::Replace : Existing::Keep);
        QCOMPARE(bool(status), written);
        if (written) {
            QCOMPARE(read_bytes(target), QByteArray("new"));
            QCOMPARE(entries(root), QStringList { "a.jpg" }); // nothing staged is left over
            QVERIFY(!fs::is_symlink(target)); // a link is replaced, never written through
            if (already == u"link elsewhere")
                QCOMPARE(read_bytes(precious), QByteArray("keep me"));
        } else {
            QVERIFY2(QString::fromStdString(status.error()).contains("already exists"), status.error().c_str());
            QCOMPARE(entries(root), before);
            // A dangling link has no bytes to compare, so for it the check is that the link is
            // still there; the plain file must still hold "old".
            QVERIFY(fs::is_symlink(target) || read_bytes(target) == "old");
        }
    }

    void per_file_failures_data()
    {
        QTest::addColumn<QString>("case_name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("input vanished before its turn") << "vanished"
                                                        << "";
        QTest::newRow("output folder removed during the run") << "root gone"
                                                              << "has gone";
        QTest::newRow("output exists")
            << "exists"
            << "already exists (use --overwrite to replace it, or --skip-existing to keep it and finish the rest)";
    }
    // The picture is planned and the font loaded while all is well, then one thing is broken
    // before watermark_file runs. The failure therefore has to be found at the picture's own turn,
    // not during planning.
    void per_file_failures()
    {
        QFETCH(QString, case_name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        const fs::path input = root / "in.png";
        QVERIFY(QImage(64, 48, QImage::Format_RGB32).save(QString::fromStdString(input.string())));
        PictureRecipe recipe;
        recipe.request.text = QStringLiteral("S"); // a copy fits in a row of the small picture
        const fs::path out = root / "out";
        fs::create_directories(out);
        // Here the output path is the output folder joined with the relative path: out plus
        // sub/in.jpg gives out/sub/in.jpg. The folder sub does not exist yet.
        const PlannedPicture picture { input, out / "sub" / "in.jpg", out, fs::path("sub") / "in.jpg" };
        auto font = Font::load(font_path(QStringLiteral(QUILLORA_ASSETS), "arial"), 40);
        // QVERIFY2 may evaluate its message even when the check passes, so error() is asked for
        // only once ok() is false.
        QVERIFY2(font, font.ok() ? "" : font.error().c_str());

        if (case_name == u"vanished")
            fs::remove(input);
        if (case_name == u"root gone")
            fs::remove_all(out);
        if (case_name == u"exists") {
            // QFile does not create missing folders, so sub has to be made before the old output
            // can be placed in it.
            fs::create_directories(picture.output.parent_path());
            write_bytes(picture.output, "old");
        }
        // Only the status is kept; the warning that comes with it is checked in the sub-folder
        // test below.
        const Status status = watermark_file(picture, *font, recipe).value;
        QVERIFY(!status);
        QVERIFY2(QString::fromStdString(status.error()).contains(reason), status.error().c_str());
        if (case_name == u"root gone")
            QVERIFY(!fs::exists(out)); // not silently made again
        else if (case_name == u"exists")
            QCOMPARE(read_bytes(picture.output), QByteArray("old"));
        else
            QVERIFY(!fs::exists(picture.output));
    }

    // The counterpart of the "root gone" row: folders below the output folder are created on
    // demand, while the output folder itself has to be there already.
    void sub_folders_are_made_below_the_output_folder()
    {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        const fs::path input = root / "in.png";
        QImage source(64, 48, QImage::Format_RGB32);
        // The QImage constructor leaves its pixels unset, so they are given a colour before
        // saving.
        source.fill(Qt::darkBlue);
        QVERIFY(source.save(QString::fromStdString(input.string())));
        PictureRecipe recipe;
        recipe.request.text = QStringLiteral("S");
        const fs::path out = root / "out";
        // Only out is made here. Both levels below it, a and b, are left to watermark_file.
        fs::create_directories(out);
        const PlannedPicture picture { input, out / "a" / "b" / "in.jpg", out, fs::path("a") / "b" / "in.jpg" };
        auto font = Font::load(font_path(QStringLiteral(QUILLORA_ASSETS), "arial"), 40);
        QVERIFY(font);
        const auto [status, warning] = watermark_file(picture, *font, recipe);
        QVERIFY2(status, status.ok() ? "" : status.error().c_str());
        QCOMPARE(QString::fromStdString(one_line(warning)), QString()); // a plain PNG has nothing to warn about
        // Reading the output back also shows that it decodes: an unreadable file would give a null
        // image, whose size is not 64 x 48.
        QCOMPARE(QImage(QString::fromStdString(picture.output.string())).size(), QSize(64, 48));
    }

    // The engine says what happened; the tool's words add the option that changes it, and only then.
    void hints_name_the_option_data()
    {
        // "engine_ends" is the end of the engine's own message and "tool_ends" the end after
        // with_hint. Where the two are equal, no hint may be added.
        QTest::addColumn<QString>("case_name");
        QTest::addColumn<int>("face");
        QTest::addColumn<QString>("engine_ends");
        QTest::addColumn<QString>("tool_ends");
        QTest::newRow("file kept") << "exists" << 0 << "the file already exists"
                                   << "the file already exists (use --overwrite to replace it, or --skip-existing to "
                                      "keep it and finish the rest)";
        // The hint goes in before the closing full stop, not after it: "collection." becomes
        // "collection (--font-index must be 0)."
        QTest::newRow("face of a single font") << "arial" << 1 << "it holds one font, not a collection."
                                               << "it holds one font, not a collection (--font-index must be 0).";
        QTest::newRow("face past a collection's last") << "collection" << 2 << "there is no font 2."
                                                       << "there is no font 2 (--font-index).";
        // No choice of face can mend a damaged file, so naming --font-index here would mislead the
        // user.
        QTest::newRow("no hint for a damaged collection") << "collection cut" << 0 << "it is cut short."
                                                          << "it is cut short.";
        QTest::newRow("no hint for a missing font") << "missing" << 0 << "there is no such file."
                                                    << "there is no such file.";
    }
    void hints_name_the_option()
    {
        QFETCH(QString, case_name);
        QFETCH(int, face);
        QFETCH(QString, engine_ends);
        QFETCH(QString, tool_ends);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        // Starts as a success, so the check for failure below catches a case that never stored
        // one.
        Status failed = success();
        if (case_name == u"exists") {
            write_bytes(root / "a.jpg", "old");
            failed = publish_file(root / "a.jpg", "new", Existing::Keep);
        } else {
            QString path = font_path(QStringLiteral(QUILLORA_ASSETS), "arial");
            if (case_name.startsWith(u"collection")) {
                // A collection header naming one face at the file's start.
                const QByteArray one_face("ttcf\0\1\0\0\0\0\0\1\0\0\0\0", 16);
                path = dir.filePath("fonts.ttc");
                // The cut variant keeps 14 of the header's 16 bytes, so the file ends inside the
                // header.
                write_bytes(path.toStdString(), case_name == u"collection" ? one_face : one_face.left(14));
            }
            if (case_name == u"missing")
                path = dir.filePath("nowhere.ttf");
            auto font = Font::load(path, 40, FaceChoice { .index = face });
            QVERIFY(!font);
            // The failure is carried over whole, not just its text, because with_hint takes the
            // failure itself.
            failed = Error { font.failure() };
        }
        QVERIFY(!failed);
        // Only the end is compared, so whatever the message says before it, such as a temporary
        // path, does not matter.
        QVERIFY2(failed.error().ends_with(engine_ends.toStdString()), failed.error().c_str());
        // The engine's message may not name any command-line option; those words belong to
        // with_hint alone.
        QVERIFY2(failed.error().find("--") == std::string::npos, failed.error().c_str());
        const std::string told = with_hint(failed.failure());
        QVERIFY2(told.ends_with(tool_ends.toStdString()), told.c_str());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestBatchFiles)
#include "test_batch_files.moc"
