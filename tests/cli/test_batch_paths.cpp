// The batch tool against hostile file systems and names: links in the output folder, names
// that are not UTF-8 or hold terminal controls, staging files of killed runs, a stop signal.
// Arguments go to the tool as bytes, as a shell passes them.

#include "support/files_below.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Tool copies it entry by entry to filter it, while
// the two process id helpers below hand it on unchanged.
extern char** environ;

using quillora::testing::files_below;
namespace fs = std::filesystem;

namespace {

// QUILLORA_BINARY_DIR has to expand to a string literal, because it is joined to the rest of the
// path as adjacent literals.
const std::string kTool = QUILLORA_BINARY_DIR "/cli/quillora-batch";
const std::string kAssets = QUILLORA_ASSETS;

// What a finished child leaves behind. The default status of -1 also stands for a spawn or a wait
// that failed, so comparing it with an expected exit status fails in those cases too.
struct Run {
    int status = -1; // exit status; -1 when ended by a signal
    std::string err;
};

// The tool as a child process, its standard error kept in a temporary file.
class Tool {
public:
    // Starts the child at once and returns while it runs. The program path, a text and the asset
    // folder come first, so each test passes just what it is about.
    explicit Tool(const std::vector<std::string>& arguments, const std::string& locale = {})
        : err_(std::tmpfile())
    {
        std::vector<std::string> words { kTool, "--text", "SAMPLE", "--assets", kAssets };
        words.insert(words.end(), arguments.begin(), arguments.end());
        // The pointers are taken after the last insert into words. Growing that vector later could
        // move the strings, and a short string keeps its characters inside the object, so argv
        // would dangle.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        // The child gets a filtered copy of the environment. The display variables are dropped so
        // the tool runs as on a machine without a screen, and the language variables are dropped
        // only when the caller asks for a locale of its own.
        std::vector<std::string> settings;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const bool display = entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")
                || entry.starts_with("QT_QPA_PLATFORM=");
            const bool language = entry.starts_with("LC_") || entry.starts_with("LANG=");
            if (!display && !(language && !locale.empty()))
                settings.emplace_back(entry);
        }
        // LC_ALL outranks LANG and the other LC_ settings. It is added after the copying, so the
        // filter above cannot remove it.
        if (!locale.empty())
            settings.push_back("LC_ALL=" + locale);
        std::vector<char*> envp;
        for (std::string& setting : settings)
            envp.push_back(setting.data());
        envp.push_back(nullptr);

        // Standard input reads as empty and standard error goes to the temporary file. Unlike a
        // pipe, a file does not fill up and block the child, so wait() can reap first and read
        // afterwards.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fileno(err_), 2);
        // posix_spawn returns an error number and may leave the id unset on failure. The -1 tells
        // wait() and the destructor that there is no child.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Tool()
    {
        // Reached with a live child when a check ended the test before wait(). The guard matters:
        // kill() with -1 would signal every process the user may signal, not one child.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::fclose(err_);
    }
    // A copy would close the same stream and kill the same process a second time.
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // For signalling the child while it runs; -1 after wait() or when the spawn failed.
    [[nodiscard]] pid_t pid() const { return pid_; }

    // Blocks until the child ends, then collects what it wrote. It yields a result once: a second
    // call finds pid_ cleared and returns the default Run.
    Run wait()
    {
        Run run;
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_)
            return run;
        // Once reaped, the number may be given to another process, so it is forgotten before the
        // destructor could send SIGKILL to it.
        pid_ = -1;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Child and test share one file offset, which stands behind the last byte the child wrote.
        // Without the rewind the loop would read nothing.
        std::rewind(err_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, err_)) > 0;)
            run.err.append(buffer, n);
        return run;
    }

private:
    std::FILE* err_;
    pid_t pid_ = -1;
};

Run run_tool(const std::vector<std::string>& arguments, const std::string& locale = {})
{
    return Tool(arguments, locale).wait();
}

// A picture whose colours depend on the position. At width 160 red climbs from 0 to 253 at x =
// 159, while blue changes from pixel to pixel, so the content is not one flat area.
QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x * 7 + y * 13) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Makes the missing parent folders and replaces a file that is there. The path goes to the system
// byte for byte, which the tests with names outside UTF-8 need.
void write_bytes(const fs::path& path, const QByteArray& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

// A file that cannot be opened reads as empty, so a missing output shows up as a failed comparison
// or a picture of the wrong size.
QByteArray read_bytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes { std::istreambuf_iterator<char>(file), {} };
    return QByteArray::fromStdString(bytes);
}

// A final newline adds no empty line: "a\nb\n" gives two entries, and so does "a\nb". An empty
// line in the middle is kept, so the line counts in the tests notice it.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// The id of a process that has ended: a child that exits at once, reaped.
pid_t finished_process_id()
{
    // Reaping frees the id, so it names no process until the system hands it out again. 0 means
    // the spawn failed; callers check for a positive id.
    pid_t pid = 0;
    char* argv[] = { const_cast<char*>("true"), nullptr };
    if (posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0)
        return 0;
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A process that has exited and is not reaped yet: a zombie, which still answers kill().
pid_t unreaped_process_id()
{
    pid_t pid = 0;
    char* argv[] = { const_cast<char*>("true"), nullptr };
    if (posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0)
        return 0;
    // WNOWAIT waits for the exit but leaves the child unreaped, which is what keeps it a zombie.
    // The caller has to reap it with waitpid() when done.
    siginfo_t info {};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
        return 0;
    return pid;
}

// The folder is deleted together with the QTemporaryDir, so the returned path is of use only while
// that object lives.
fs::path root_of(const QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

} // namespace

// Each test builds a file tree of its own, runs the built tool as a child process and judges it by
// exit status, standard error and the files it leaves. A failed QCOMPARE or QVERIFY returns from
// the slot, so cleanup has to sit in destructors.
class TestBatchPaths : public QObject {
    Q_OBJECT

private slots:
    // Nothing outside the real output folder is written, whatever links are placed in it.
    void links_in_the_output_folder_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("status");
        QTest::newRow("output a link to a file elsewhere, --overwrite") << "file" << true << 0;
        QTest::newRow("output a dangling link, --overwrite") << "dangling" << true << 0;
        QTest::newRow("output a dangling link, kept") << "dangling" << false << 1;
        // Both folder rows expect status 1: --overwrite lets a file be replaced, but does not let
        // the tool write through a linked folder.
        QTest::newRow("output sub-folder a link to another folder") << "folder" << false << 1;
        QTest::newRow("output sub-folder a link to another folder, --overwrite") << "folder" << true << 1;
    }
    void links_in_the_output_folder()
    {
        QFETCH(QString, link);
        QFETCH(bool, overwrite);
        QFETCH(int, status);
        QTemporaryDir dir;
        const fs::path root = root_of(dir);
        const fs::path out = root / "out";
        const fs::path elsewhere = root / "elsewhere";
        write_bytes(elsewhere / "precious.txt", "precious, not a picture\n");
        // In the folder case the picture lies in in/sub, so its mirrored output would have to pass
        // through the link at out/sub.
        write_bytes(root / "in" / (link == u"folder" ? "sub/a.jpg" : "a.jpg"), jpeg(160, 120));
        fs::create_directories(out);
        // A relative link target is resolved from the folder the link is in, here out, hence the
        // leading "../". The file made.jpg of the next case is not created, which makes that link
        // dangle.
        if (link == u"file")
            fs::create_symlink("../elsewhere/precious.txt", out / "a.jpg");
        if (link == u"dangling")
            fs::create_symlink("../elsewhere/made.jpg", out / "a.jpg");
        if (link == u"folder")
            fs::create_symlink("../elsewhere", out / "sub");

        std::vector<std::string> arguments { "-r", (root / "in").string(), "-o", out.string() };
        if (overwrite)
            arguments.push_back("--overwrite");
        const Run run = run_tool(arguments);
        QCOMPARE(run.status, status);
        QCOMPARE(read_bytes(elsewhere / "precious.txt"), QByteArray("precious, not a picture\n"));
        // Writing through the dangling link would add made.jpg to this list, and writing through
        // the folder link would add a.jpg.
        QCOMPARE(files_below(QString::fromStdString(elsewhere.string())), QStringList { "precious.txt" });
        const std::vector<std::string> lines = lines_of(run.err);
        if (link == u"folder") {
            QCOMPARE(lines.size(), 2u); // the refusal, then the summary
            QVERIFY2(lines[0].find("is a symbolic link") != std::string::npos, run.err.c_str());
            QVERIFY(fs::is_symlink(out / "sub"));
        } else if (overwrite) {
            // The link itself was replaced by the picture.
            QVERIFY(!fs::is_symlink(out / "a.jpg"));
            QCOMPARE(QImage::fromData(read_bytes(out / "a.jpg")).size(), QSize(160, 120));
        } else {
            QVERIFY2(run.err.find("already exists") != std::string::npos, run.err.c_str());
            QVERIFY(fs::is_symlink(out / "a.jpg"));
        }
    }

    // A Latin-1 name is found, watermarked and written under the same bytes in any locale.
    void names_that_are_not_utf8_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("as_folder");
        // The byte E9 is a letter in Latin-1, but followed by a dot it is not valid UTF-8. The
        // name is therefore malformed under C.UTF-8 and outside ASCII under the other two.
        for (const char* locale : { "C", "POSIX", "C.UTF-8" }) {
            QTest::addRow("%s, the file named", locale) << locale << false;
            QTest::addRow("%s, found in its folder", locale) << locale << true;
        }
    }
    void names_that_are_not_utf8()
    {
        QFETCH(QString, locale);
        QFETCH(bool, as_folder);
        QTemporaryDir dir;
        const fs::path root = root_of(dir);
        const fs::path input = root / "in" / "caf\xe9.jpg";
        write_bytes(input, jpeg(200, 150));
        const fs::path out = root / "out";

        // The name reaches the tool in two ways: as an argument, or from reading the folder when
        // only the folder is passed.
        const Run run = run_tool(
            { as_folder ? input.parent_path().string() : input.string(), "-o", out.string() }, locale.toStdString());
        QVERIFY2(run.status == 0, run.err.c_str());
        QCOMPARE(QByteArray::fromStdString(run.err), QByteArray("1 written, 0 failed\n"));
        const QImage written = QImage::fromData(read_bytes(out / "caf\xe9.jpg"));
        QCOMPARE(written.size(), QSize(200, 150));
        // Both pictures are brought to one pixel format, so the comparison is about the pixels and
        // not about how each was decoded.
        const QImage plain = QImage::fromData(read_bytes(input)).convertToFormat(QImage::Format_RGB888);
        QVERIFY(written.convertToFormat(QImage::Format_RGB888) != plain); // the watermark is there
    }

    // Control bytes in names neither reach the terminal nor break a line: one line per failure.
    void printed_names_are_escaped()
    {
        QTemporaryDir dir;
        const fs::path root = root_of(dir);
        const fs::path in = root / "in";
        // The name holds a clear-screen sequence, one that sets the window title, and a newline
        // followed by text that looks like the tool's own summary.
        const std::string forged = "x\x1b[2J\x1b]0;t\a\nquillora-batch: 99 written, 0 failed.jpg";
        write_bytes(in / forged, "not a picture");
        write_bytes(in / "caf\xe9.jpg", "not a picture either"); // named as a picture: a failure, not a skip
        write_bytes(in / "good.jpg", jpeg(120, 90));

        const Run run = run_tool({ in.string(), "-o", (root / "out").string() });
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.find_first_of("\x1b\a\r") == std::string::npos, run.err.c_str());
        const std::vector<std::string> lines = lines_of(run.err);
        // One line for each of the two failures and one for the summary. A newline printed raw
        // from the forged name would make a fourth.
        QCOMPARE(lines.size(), 3u);
        QCOMPARE(QByteArray::fromStdString(lines.back()), QByteArray("1 written, 2 failed"));
        const std::string shown[]
            = { "/in/x\\e[2J\\e]0;t\\a\\nquillora-batch: 99 written, 0 failed.jpg: ", "/in/caf\\xe9.jpg: " };
        for (const std::string& name : shown)
            QVERIFY2(run.err.find(name) != std::string::npos, (name + " in\n" + run.err).c_str());

        // A missing INPUT is said before the run, escaped the same way.
        const Run gone = run_tool({ in.string(), (root / "gone\r\nfile.jpg").string(), "-o", (root / "out").string() });
        // Status 2 and a single line: although the folder holds a good picture, no summary
        // follows, because the run did not begin.
        QCOMPARE(gone.status, 2);
        QCOMPARE(lines_of(gone.err).size(), 1u);
        QVERIFY2(gone.err.find("/gone\\r\\nfile.jpg' does not exist") != std::string::npos, gone.err.c_str());
    }

    // A run removes the staging files that killed runs left in the folders it writes to, and
    // nothing that a live process or another program owns.
    void staging_of_killed_runs_is_removed()
    {
        QTemporaryDir dir;
        const fs::path root = root_of(dir);
        write_bytes(root / "in/a.jpg", jpeg(120, 90));
        write_bytes(root / "in/sub/b.jpg", jpeg(120, 90));
        const fs::path out = root / "out";
        const pid_t gone = finished_process_id();
        QVERIFY(gone > 0);
        const std::string dead = ".quillora-" + std::to_string(gone);
        const std::string alive = ".quillora-" + std::to_string(::getpid());
        // A staging name is a dot, the output's name, ".quillora-", a process id, a dash and a
        // number. The entry for old.jpg matches no input of this run and still has to go.
        const QStringList stale { ".a.jpg" + QString::fromStdString(dead) + "-0",
            "sub/.b.jpg" + QString::fromStdString(dead) + "-7", ".old.jpg" + QString::fromStdString(dead) + "-2" };
        // Each of these misses one condition: the first carries the id of this running test, the
        // second is not of the pattern, the third lacks the number after the dash and the last
        // lacks the leading dot.
        const QStringList kept { ".c.jpg" + QString::fromStdString(alive) + "-0", ".notes.quillora-draft",
            ".x.jpg" + QString::fromStdString(dead) + "-", "d.jpg" + QString::fromStdString(dead) + "-1" };
        for (const QString& name : stale + kept)
            write_bytes(out / name.toStdString(), "half a picture");
        write_bytes(root / "other" / (".e.jpg" + dead + "-0"), "in a folder this run does not write to");

        const Run run = run_tool({ "-r", (root / "in").string(), "-o", out.string() });
        QCOMPARE(run.status, 0);
        QStringList expected = kept + QStringList { "a.jpg", "sub/b.jpg" };
        expected.sort();
        QCOMPARE(files_below(QString::fromStdString(out.string())), expected);
        QVERIFY(fs::exists(root / "other" / (".e.jpg" + dead + "-0")));
    }

    // A rerun that skips every picture still sweeps the folders its plan writes to, and a
    // killed run whose process is a zombie (never reaped, as under a container's first
    // process) owns its staging files no more than one that is gone.
    void rerun_sweeps_staging_of_unreaped_runs()
    {
        QTemporaryDir dir;
        const fs::path root = root_of(dir);
        write_bytes(root / "in/a.jpg", jpeg(120, 90));
        write_bytes(root / "in/sub/b.jpg", jpeg(120, 90));
        const fs::path out = root / "out";
        const std::vector<std::string> args { "-r", (root / "in").string(), "-o", out.string(), "--skip-existing" };
        // The first run makes both outputs, so the second one below has nothing left but to skip
        // them.
        QCOMPARE(run_tool(args).status, 0);

        const pid_t zombie = unreaped_process_id();
        QVERIFY(zombie > 0);
        const std::string owner = ".quillora-" + std::to_string(zombie);
        write_bytes(out / (".a.jpg" + owner + "-0"), "half a picture");
        write_bytes(out / "sub" / (".b.jpg" + owner + "-1"), "half a picture");

        // The zombie has to stay unreaped until this run is over; otherwise its id would simply be
        // gone, as in the test before. That is why waitpid() comes after.
        const Run run = run_tool(args);
        ::waitpid(zombie, nullptr, 0);
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.find("0 written, 0 failed, 2 skipped") != std::string::npos, run.err.c_str());
        QCOMPARE(files_below(QString::fromStdString(out.string())), (QStringList { "a.jpg", "sub/b.jpg" }));
    }

    // A closed terminal, a job runner's eviction and Ctrl-C stop the run alike: the pictures
    // under way are finished, no other starts, no staging file stays, the status says why and
    // the report ends with a summary that says it was interrupted.
    void a_stop_signal_ends_the_run_cleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        // 129 is 128 plus SIGHUP's number 1. The other two rows share 130, which is 128 plus
        // SIGINT's number 2, so SIGTERM does not end in 143 here.
        QTest::newRow("terminal closed (SIGHUP)") << int(SIGHUP) << 129;
        QTest::newRow("evicted (SIGTERM)") << int(SIGTERM) << 130;
        QTest::newRow("Ctrl-C (SIGINT)") << int(SIGINT) << 130;
    }
    void a_stop_signal_ends_the_run_cleanly()
    {
        QFETCH(int, signal);
        QFETCH(int, status);
        QTemporaryDir dir;
        const fs::path root = root_of(dir);
        // With two jobs, 80 large pictures leave plenty of work to interrupt after the first
        // output appears.
        constexpr int kPictures = 80;
        const QByteArray picture = jpeg(1200, 900);
        for (int i = 0; i < kPictures; ++i)
            write_bytes(root / "in" / ("p" + std::to_string(100 + i) + ".jpg"), picture);
        const fs::path out = root / "out";
        const QString out_name = QString::fromStdString(out.string());
        const fs::path report = root / "report.jsonl";

        Tool tool({ "-j", "2", "--report", report.string(), (root / "in").string(), "-o", out.string() });
        QVERIFY(tool.pid() > 0);
        // Waits for a finished output, not a staging file, whose name starts with a dot. By then
        // the run is under way and at least one picture is written.
        QTRY_VERIFY_WITH_TIMEOUT(!files_below(out_name).filter(QRegularExpression("^p\\d+\\.jpg$")).isEmpty(), 60000);
        QCOMPARE(::kill(tool.pid(), signal), 0);
        const Run run = tool.wait();
        // A tool killed by the signal itself would give -1 here, so this also shows that it caught
        // the signal and exited by itself.
        QCOMPARE(run.status, status);
        QVERIFY2(run.err.find("interrupted") != std::string::npos, run.err.c_str());
        QVERIFY2(run.err.find(" not started (to finish the job, run the same command with --skip-existing)\n")
                != std::string::npos,
            run.err.c_str());
        const QStringList written = files_below(out_name);
        QVERIFY2(written.size() < kPictures, run.err.c_str());
        for (const QString& name : written) {
            QVERIFY2(!name.startsWith('.'), qPrintable(name)); // no staging file left
            // Decoding each output at full size shows that pictures under way were completed and
            // not cut off.
            QCOMPARE(QImage::fromData(read_bytes(out / name.toStdString())).size(), QSize(1200, 900));
        }

        // The report names each written picture once and ends with what was not started.
        const QList<QByteArray> lines = read_bytes(report).trimmed().split('\n');
        QCOMPARE(lines.size(), written.size() + 1);
        for (const QByteArray& line : lines.mid(0, lines.size() - 1))
            QCOMPARE(QJsonDocument::fromJson(line)["status"].toString(), QString("written"));
        const QJsonDocument summary = QJsonDocument::fromJson(lines.last());
        QVERIFY2(summary["summary"].toBool(), lines.last().constData());
        QVERIFY(summary["interrupted"].toBool());
        QCOMPARE(summary["written"].toInt(), written.size());
        // Written and not started have to add up to all 80, so no picture is lost between the two
        // counts.
        QCOMPARE(summary["not_started"].toInt(), kPictures - written.size());
    }
};

QTEST_GUILESS_MAIN(TestBatchPaths)
#include "test_batch_paths.moc"
