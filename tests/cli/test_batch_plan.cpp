// Finding the inputs, naming the outputs, refusing collisions, running jobs, reporting progress.

#include "cli/discover.h"
#include "cli/glob.h"
#include "cli/memory_budget.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "cli/rerun.h"
#include "cli/runner.h"
#include "cli/same_format.h"
#include "cli/shard.h"
#include "export/encode.h"
#include "support/dng_fixture.h"

#include <QBuffer>
#include <QImage>

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
namespace fs = std::filesystem;

namespace {

// The default content is no picture. That is enough for tests of finding and naming, which need
// files to exist but do not decode them.
void touch(const fs::path& path, const std::string& content = "x")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Keeps the order in which discovery reports the files, so comparing the list also checks that
// order.
QStringList skipped_relatives(const Discovery& found)
{
    QStringList list;
    for (const auto& file : found.skipped)
        list << QString::fromStdString(file.relative.string());
    return list;
}

QStringList relatives(const Discovery& found)
{
    QStringList list;
    for (const auto& picture : found.pictures)
        list << QString::fromStdString(picture.relative.string());
    return list;
}

// Runs the two steps in the tool's order. Discovery is told the output folder as well, so results
// of an earlier run below an input are not taken as inputs again. Overwriting is not asked for.
Plan plan_for(const std::vector<std::string>& inputs, const fs::path& output, bool recursive = false,
    ImageFormat format = ImageFormat::Jpeg)
{
    const Discovery found = discover_inputs(inputs, recursive, output);
    return plan_outputs(found.pictures, output, format);
}

// Everything a stream received, for checking what the report writes.
class Capture {
public:
    // Has to outlive the report that writes to its stream, since the destructor closes it.
    Capture()
        : file_(std::tmpfile())
    {
    }
    ~Capture() { std::fclose(file_); }
    std::FILE* stream() { return file_; }
    // The flush and rewind are needed between writing and reading on one stream; without the
    // rewind, reading would begin behind the text. Afterwards the position is at the end again.
    QByteArray text()
    {
        std::fflush(file_);
        std::rewind(file_);
        QByteArray bytes;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file_))
            bytes.append(buffer, static_cast<qsizetype>(n));
        return bytes;
    }

private:
    std::FILE* file_;
};

} // namespace

// These tests call the tool's parts directly, in this process: option parsing, discovery,
// planning, the parallel runner, the memory budget and the progress report. Slots ending in _data
// fill the table whose rows Qt Test passes, one by one, to the slot of the same name.
class TestBatchPlan : public QObject {
    Q_OBJECT

private slots:
    // Every option that changes what is written changes the recipe, so --update remakes exactly
    // the stale outputs; options that only steer the run leave it alone.
    void recipe_follows_the_options_that_change_the_output_data()
    {
        // Each row is what gets added to a fixed command line; the flag says whether the recipe
        // must then differ from that of the bare command.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("changes");
        QTest::newRow("text") << QStringList { "--text", "OTHER" } << true;
        QTest::newRow("colour") << QStringList { "--color", "red" } << true;
        QTest::newRow("outline") << QStringList { "--outline", "2" } << true;
        QTest::newRow("format webp") << QStringList { "--format", "webp" } << true;
        QTest::newRow("format avif") << QStringList { "--format", "avif" } << true;
        QTest::newRow("format same") << QStringList { "--format", "same" } << true;
        QTest::newRow("quality") << QStringList { "--quality", "90" } << true;
        QTest::newRow("subsampling 444") << QStringList { "--subsampling", "444" } << true;
        QTest::newRow("resize") << QStringList { "--resize", "800" } << true;
        QTest::newRow("resize, enlarging") << QStringList { "--resize", "800!" } << true;
        QTest::newRow("logo") << QStringList { "--logo", "mark.svg" } << true;
        QTest::newRow("the RAW of a pair") << QStringList { "--pairs", "raw" } << true;
        // The last two rows guard the other direction: if the number of jobs entered the recipe,
        // --update would remake every picture after a mere change of speed.
        QTest::newRow("jobs") << QStringList { "--jobs", "3" } << false;
        QTest::newRow("verbose") << QStringList { "--verbose" } << false;
    }
    void recipe_follows_the_options_that_change_the_output()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, changes);
        // Parses a full command line, so the test covers the way from option text to recipe. It
        // ends the program on a parse error because QVERIFY returns without a value and cannot be
        // used in a function that returns a string.
        const auto recipe_of = [](const QStringList& extra) {
            std::vector<std::string> arguments { "--text", "SAMPLE", "in.jpg", "-o", "out" };
            for (const QString& option : extra)
                arguments.push_back(option.toStdString());
            const ParsedCommand command = parse_options(arguments);
            if (command.action != CommandAction::Run)
                qFatal("%s", command.message.c_str());
            return recipe_text(command.options);
        };
        const std::string plain = recipe_of({});
        QCOMPARE(recipe_of(options) != plain, changes);
        // The table only compares each row with the bare command. Here the two resize forms are
        // compared with each other, as "800" and "800!" can give different pictures.
        if (options.size() == 2 && options[0] == "--resize")
            QVERIFY(recipe_of({ "--resize", "800" }) != recipe_of({ "--resize", "800!" }));
        // A PNG made under "same" is not one made under "png": the other inputs' formats differ.
        if (options == QStringList { "--format", "same" })
            for (const char* fixed : { "png", "webp", "avif", "tiff" })
                QVERIFY2(recipe_of(options) != recipe_of({ "--format", fixed }), fixed);
    }

    // The logo counts by its content, not its name, and by its size.
    void recipe_counts_the_logos_content_and_size()
    {
        // Appends the fixed part after the extra options, so each caller names only what it
        // varies. No mark.svg is made; the tests below set the digest by hand.
        const auto options_of = [](std::vector<std::string> arguments) {
            arguments.insert(arguments.end(), { "--text", "SAMPLE", "in.jpg", "-o", "out", "--logo", "mark.svg" });
            const ParsedCommand command = parse_options(arguments);
            if (command.action != CommandAction::Run)
                qFatal("%s", command.message.c_str());
            return command.options;
        };
        BatchOptions first = options_of({});
        // Any two different strings would do as digests. The recipe only has to tell them apart.
        first.mark.logo_digest = "0a1b";
        BatchOptions edited = first;
        edited.mark.logo_digest = "2c3d";
        QVERIFY(recipe_text(first) != recipe_text(edited));
        // Same digest under another path: moving or renaming the logo must not make the outputs
        // stale.
        BatchOptions renamed = first;
        renamed.mark.logo = "elsewhere/mark.svg";
        QCOMPARE(recipe_text(renamed), recipe_text(first));
        BatchOptions sized = options_of({ "--logo-size", "10%" });
        // The digest is copied so that the size is the only difference; otherwise a differing
        // digest could make the check pass by itself.
        sized.mark.logo_digest = first.mark.logo_digest;
        QVERIFY(recipe_text(sized) != recipe_text(first));
        // The same number with and without the percent sign has to give two recipes, so the unit
        // counts as well as the figure.
        BatchOptions pixels = options_of({ "--logo-size", "10" });
        pixels.mark.logo_digest = first.mark.logo_digest;
        QVERIFY(recipe_text(pixels) != recipe_text(sized));
    }

    void output_names_data()
    {
        // Input path below its folder, output format, and the resulting path. The ending follows
        // the format and not the input, so "a.jpeg" becomes "a.jpg" or "a.png".
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("png");
        QTest::addColumn<QString>("expected");
        QTest::newRow("jpg keeps its name") << "a.jpg" << false << "out/a.jpg";
        QTest::newRow("upper-case ending becomes the format's") << "IMG_1.JPG" << false << "out/IMG_1.jpg";
        // Everything before the last dot is the stem, so "a.b.tiff" keeps "a.b" and becomes
        // "a.b.jpg".
        QTest::newRow("only the last ending is replaced") << "a.b.tiff" << false << "out/a.b.jpg";
        QTest::newRow("no ending gets one") << "scan" << false << "out/scan.jpg";
        QTest::newRow("png format") << "a.jpeg" << true << "out/a.png";
        QTest::newRow("sub-folders kept") << "2024/june/a.webp" << false << "out/2024/june/a.jpg";
    }
    void output_names()
    {
        QFETCH(QString, relative);
        QFETCH(bool, png);
        QFETCH(QString, expected);
        // Neither the input nor the folder "out" is created: the name is worked out from the two
        // paths and the format alone.
        const fs::path path = output_path("out", relative.toStdString(), png ? ImageFormat::Png : ImageFormat::Jpeg);
        QCOMPARE(QString::fromStdString(path.string()), expected);
    }

    void name_templates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("expected");
        QTest::newRow("{stem} is today's name") << "{stem}"
                                                << "sub/IMG_1.JPG"
                                                << "out/sub/IMG_1.jpg";
        // {ext} is the input's ending, not the output's. IMG_1.JPG gives the name "IMG_1-jpg", and
        // the output's own ending ".jpg" is then added.
        QTest::newRow("{ext} in lower case, without the dot") << "{stem}-{ext}"
                                                              << "IMG_1.JPG"
                                                              << "out/IMG_1-jpg.jpg";
        QTest::newRow("no ending gives an empty {ext}") << "{stem}_{ext}"
                                                        << "scan"
                                                        << "out/scan_.jpg";
        // The template shapes only the file name. The sub-folder day2 is kept in the path and
        // appears a second time in the name.
        QTest::newRow("{parent} is the folder's name") << "{parent}-{stem}"
                                                       << "day2/a.tif"
                                                       << "out/day2/day2-a.jpg";
        // Counting starts at 1 and twelve pictures need two digits, so the picture at index 2
        // becomes "03".
        QTest::newRow("{n} padded to the count's width") << "shoot-{n}"
                                                         << "c.jpg"
                                                         << "out/shoot-03.jpg";
        // An opening brace that starts no known placeholder stays as it is, instead of being
        // refused or dropped.
        QTest::newRow("literal text and braces kept") << "{stem} {x"
                                                      << "a.jpg"
                                                      << "out/a {x.jpg";
    }
    void name_templates()
    {
        QFETCH(QString, name);
        QFETCH(QString, relative);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        // Twelve pictures, the one looked at third, so {n} is "03".
        std::vector<InputPicture> pictures;
        // Index 2 gets the row's path and the others get distinct filler names, so templates
        // without {n} do not collide.
        for (int i = 0; i < 12; ++i) {
            const fs::path rel = i == 2 ? fs::path(relative.toStdString()) : fs::path("other-" + std::to_string(i));
            touch(root / "in" / rel);
            pictures.push_back({ root / "in" / rel, rel });
        }
        const Plan plan = plan_outputs(pictures, "out", ImageFormat::Jpeg, false, name.toStdString());
        // The message is chosen by a test because calling front() on an empty vector is undefined.
        QVERIFY2(plan.conflicts.empty(), plan.conflicts.empty() ? "" : plan.conflicts.front().c_str());
        QCOMPARE(QString::fromStdString(plan.pictures[2].output.string()), expected);
    }

    // A collision names a template that resolves it, the first of the usual ones that does.
    void collisions_suggest_a_name_template_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("suggested");
        // Both files lie in "in", so the parent's name would not separate them, but the endings
        // do: photo-bmp.jpg and photo-tif.jpg.
        QTest::newRow("one stem, two formats") << QStringList { "in/photo.bmp", "in/photo.tif" } << "{stem}-{ext}";
        // Equal endings rule out {stem}-{ext}, which would give photo-jpg twice. The parents
        // differ, so the names become a-photo and b-photo. {n} would work as well but is not what
        // is suggested.
        QTest::newRow("one name in two folders") << QStringList { "a/photo.jpg", "b/photo.jpg" } << "{parent}-{stem}";
        QTest::newRow("only the number tells apart")
            << QStringList { "a/x/photo.jpg", "b/x/photo.jpg" } << "{stem}-{n}";
    }
    void collisions_suggest_a_name_template()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, suggested);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        // The files are named one by one, not through a folder, so each is known by its bare name.
        // That is what makes equal names from different folders meet.
        std::vector<std::string> inputs;
        for (const QString& file : files) {
            touch(root / file.toStdString());
            inputs.push_back((root / file.toStdString()).string());
        }
        const Discovery found = discover_inputs(inputs, false);
        const Plan plan = plan_outputs(found.pictures, root / "out", ImageFormat::Jpeg);
        // Two inputs meeting on one output count as one collision.
        QCOMPARE(plan.collisions, 1);
        QCOMPARE(QString::fromStdString(name_template_resolving(found.pictures, root / "out", ImageFormat::Jpeg)),
            suggested);
        // Closes the circle: the suggested template has to give a plan without conflicts for the
        // very same inputs.
        QVERIFY(plan_outputs(found.pictures, root / "out", ImageFormat::Jpeg, false, suggested.toStdString())
                    .conflicts.empty());
    }

    // Under --format same each output keeps its input's format: names that differ only in the
    // ending stay apart where the formats do, and still meet where they do not.
    void own_formats_name_the_outputs_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<int>>("formats"); // each file's ImageFormat
        QTest::addColumn<QStringList>("outputs"); // below out/, in order; empty: a collision
        const int jpeg = int(ImageFormat::Jpeg);
        // The planned names are a.png and a.jpg, which do not meet. With one common format, as in
        // the next row, both would be a.jpg.
        QTest::newRow("a.png and a.jpg in their own formats") << QStringList { "a.png",
            "a.jpg" } << QList { int(ImageFormat::Png), jpeg } << QStringList { "a.png", "a.jpg" };
        QTest::newRow("the same two both as JPEG collide")
            << QStringList { "a.png", "a.jpg" } << QList { jpeg, jpeg } << QStringList {};
        QTest::newRow("a.jpeg and a.jpg are both JPEG")
            << QStringList { "a.jpeg", "a.jpg" } << QList { jpeg, jpeg } << QStringList {};
        QTest::newRow("a HEIC becomes JPEG beside a WebP")
            << QStringList { "a.heic", "a.webp" } << QList { jpeg, int(ImageFormat::Webp) }
            << QStringList { "a.jpg", "a.webp" };
        QTest::newRow("a HEIC and a JPEG of one stem collide")
            << QStringList { "a.heic", "a.JPG" } << QList { jpeg, jpeg } << QStringList {};
        // Each format has one ending of its own, in lower case: .TIFF turns into .tif and .AVIF
        // into .avif.
        QTest::newRow("the format's own ending, whatever the input's")
            << QStringList { "scan.TIFF", "web.AVIF" } << QList { int(ImageFormat::Tiff), int(ImageFormat::Avif) }
            << QStringList { "scan.tif", "web.avif" };
    }
    void own_formats_name_the_outputs()
    {
        QFETCH(QStringList, files);
        QFETCH(QList<int>, formats);
        QFETCH(QStringList, outputs);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        std::vector<InputPicture> pictures;
        std::vector<ImageFormat> own;
        // The planner takes one format for each picture, matched by position, so both lists have
        // to grow together and in the same order.
        for (qsizetype i = 0; i < files.size(); ++i) {
            touch(root / "in" / files[i].toStdString());
            pictures.push_back({ root / "in" / files[i].toStdString(), files[i].toStdString() });
            own.push_back(ImageFormat(formats[i]));
        }
        const Plan plan = plan_outputs(pictures, "out", own);
        // An empty list of outputs marks a row where the two pictures collide. Such a row ends
        // inside this block, as there are no outputs to compare.
        if (outputs.isEmpty()) {
            QCOMPARE(plan.collisions, 1);
            // The suggestion holds under the same formats.
            const std::string name = name_template_resolving(pictures, "out", own);
            // In each colliding row the inputs' endings differ once lowered: a.heic and a.JPG, for
            // example, become a-heic.jpg and a-jpg.jpg.
            QCOMPARE(QString::fromStdString(name), QStringLiteral("{stem}-{ext}"));
            QVERIFY(plan_outputs(pictures, "out", own, false, name).conflicts.empty());
            return;
        }
        QVERIFY2(plan.conflicts.empty(), plan.conflicts.empty() ? "" : plan.conflicts.front().c_str());
        QCOMPARE(plan.pictures.size(), std::size_t(files.size()));
        for (qsizetype i = 0; i < files.size(); ++i) {
            // The plan keeps the order of its inputs; this loop relies on it to match each output
            // with its row entry.
            const PlannedPicture& planned = plan.pictures[std::size_t(i)];
            QCOMPARE(QString::fromStdString(planned.output.string()), "out/" + outputs[i]);
            QVERIFY(planned.format == ImageFormat(formats[i]));
        }
    }

    // With --output the inputs' own folder and --overwrite, a picture in its own format replaces
    // itself; one that becomes JPEG is written beside it.
    void own_formats_in_place()
    {
        QTemporaryDir dir;
        const fs::path in = fs::path(dir.path().toStdString()) / "in";
        touch(in / "a.png");
        touch(in / "b.heic");
        const std::vector<std::string> inputs { in.string() };
        const Discovery found = discover_inputs(inputs, false);
        // In the order in which discovery lists the folder: a.png first, then b.heic. Swapped, the
        // formats would belong to the wrong files.
        const std::vector<ImageFormat> own { ImageFormat::Png, ImageFormat::Jpeg };
        // Without overwriting, a.png is refused, since its output would be the input itself.
        // b.heic has no such trouble, because it goes to b.jpg.
        QVERIFY(!plan_outputs(found.pictures, in, own, false).conflicts.empty());
        const Plan plan = plan_outputs(found.pictures, in, own, true);
        QVERIFY(plan.conflicts.empty());
        QCOMPARE(plan.pictures.size(), std::size_t(2));
        // "below" is the output's path inside the output folder, while "folder" is that folder
        // itself.
        QCOMPARE(QString::fromStdString(plan.pictures[0].below.string()), QStringLiteral("a.png"));
        QCOMPARE(QString::fromStdString(plan.pictures[0].folder.string()), QString::fromStdString(in.string()));
        QCOMPARE(
            QString::fromStdString(plan.pictures[1].output.string()), QString::fromStdString((in / "b.jpg").string()));
    }

    // The format "same" keeps is found in the bytes, as the decoder finds it, never in the name.
    void same_format_goes_by_content_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("format");
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(qRgb(90, 140, 200));
        // Goes through the tool's own encoder, so the check covers what the tool itself writes. A
        // failure ends the program, because a QVERIFY cannot return from a lambda that gives back
        // bytes.
        const auto encoded = [&](ImageFormat format) {
            auto bytes = encode_picture(picture, {}, EncodeOptions { .format = format });
            if (!bytes)
                qFatal("fixture: %s", bytes.error().c_str());
            return *bytes;
        };
        // For a format taken from Qt's writers instead of the tool's encoder.
        const auto qt_written = [&](const char* format) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!picture.save(&buffer, format))
                qFatal("fixture: cannot write %s", format);
            return bytes;
        };
        const int jpeg = int(ImageFormat::Jpeg);
        // Every format in this list has to be recognised in its own encoded bytes and kept.
        for (const ImageFormat format :
            { ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp, ImageFormat::Avif, ImageFormat::Tiff })
            QTest::addRow("%s stays %s", format_ending(format), format_ending(format))
                << encoded(format) << int(format);
        // Only the first bytes are read: a head cut short of the picture is enough.
        QTest::newRow("the first 64 bytes of a PNG") << encoded(ImageFormat::Png).left(64) << int(ImageFormat::Png);
        // The length is passed because the bytes contain zeros, at which a plain literal would
        // end. The literal is split after \x18 because the "f" that follows is a hex digit and
        // would be read as part of the escape. The 24 bytes are the size field, "ftyp", the main
        // brand, a version and two further brands.
        QTest::newRow("HEIC becomes JPEG") << QByteArray("\0\0\0\x18"
                                                         "ftypheic\0\0\0\0mif1heic",
            24) << jpeg;
        // The main brand mif1 is shared by HEIC and AVIF files, so the decision has to come from
        // the brands listed after it.
        QTest::newRow("an AV1 brand beside mif1 is AVIF") << QByteArray("\0\0\0\x18"
                                                                        "ftypmif1\0\0\0\0mif1avif",
            24) << int(ImageFormat::Avif);
        // A DNG has the structure of a TIFF, so the TIFF signature alone must not be enough to
        // keep the format.
        QTest::newRow("a camera's DNG (a TIFF) becomes JPEG") << fixture::make_dng(picture.scaled(16, 12)) << jpeg;
        QTest::newRow("BMP becomes JPEG") << qt_written("BMP") << jpeg;
        // A 1 x 1 GIF: header, screen, image descriptor, one block of LZW data, trailer.
        QTest::newRow("GIF becomes JPEG") << QByteArray::fromHex("474946383961"
                                                                 "01000100000000"
                                                                 "2c000000000100010000"
                                                                 "0202440100"
                                                                 "3b")
                                          << jpeg;
        // JPEG is the answer for whatever is not recognised, empty input included, so the caller
        // always gets a format and no error.
        QTest::newRow("text becomes JPEG") << QByteArray("not a picture at all\n") << jpeg;
        QTest::newRow("nothing becomes JPEG") << QByteArray() << jpeg;
    }
    void same_format_goes_by_content()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, format);
        QCOMPARE(int(same_format(head)), format);
    }

    // From a file: by its first bytes, whatever its name; a pipe in a picture's place is not
    // waited for.
    void same_format_of_a_file()
    {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // The explicit "PNG" overrides the ending in the file name, so name and content disagree
        // on purpose.
        QVERIFY(picture.save(QString::fromStdString((root / "png-named-as.jpg").string()), "PNG"));
        QVERIFY(same_format_of_file(root / "png-named-as.jpg") == ImageFormat::Png);
        // A file that cannot be read gives the same fallback as unknown content; the function
        // reports no error.
        QVERIFY(same_format_of_file(root / "missing.png") == ImageFormat::Jpeg);
        // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody
        // does here, so a plain open would hang the test instead of failing it.
        QCOMPARE(::mkfifo((root / "pipe.png").c_str(), 0600), 0);
        QVERIFY(same_format_of_file(root / "pipe.png") == ImageFormat::Jpeg);
    }

    // The published FNV-1a 64 vectors: the hash must never change, or shares would move.
    void shares_use_fnv1a_64()
    {
        QCOMPARE(fnv1a_64(""), 0xcbf29ce484222325ull);
        QCOMPARE(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
        QCOMPARE(fnv1a_64("foobar"), 0x85944171f73967e8ull);
        // Every file lands in exactly one share.
        for (int i = 0; i < 200; ++i) {
            // 200 names spread over seven folders. The share is worked out from the relative path,
            // and no such files are created.
            const fs::path relative = "day" + std::to_string(i % 7) + "/IMG_" + std::to_string(i) + ".jpg";
            int shares = 0;
            // Shares are numbered from 0, so 0 to 7 of 8. A sum of 0 would mean a picture that no
            // share handles, and 2 one that is handled twice.
            for (int k = 0; k < 8; ++k)
                shares += in_shard(relative, { k, 8 }) ? 1 : 0;
            QCOMPARE(shares, 1);
            // A single share has to hold everything, so a run that is not split misses nothing.
            QVERIFY(in_shard(relative, { 0, 1 }));
        }
    }

    void folders_give_their_files_in_name_order()
    {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        // Deliberately not in name order, so that a sorted result comes from discovery and not
        // from the order of creation.
        for (const char* name :
            { "b.jpg", "a.png", "notes.txt", ".hidden.jpg", "sub/c.jpg", "sub/deep/d.jpg", ".cache/e.jpg" })
            touch(root / "in" / name);
        // If the link were followed, the recursive search would list the files of sub a second
        // time below link-to-sub.
        fs::create_directory_symlink(root / "in" / "sub", root / "in" / "link-to-sub");

        // Without recursion the files in sub do not appear, and neither does the hidden one.
        // notes.txt is listed because no selection asks for companions to be set aside.
        const Discovery flat = discover_inputs(std::vector<std::string> { (root / "in").string() }, false);
        QCOMPARE(relatives(flat), (QStringList { "a.png", "b.jpg", "notes.txt" }));
        // Entries passed over in a folder are not problems.
        QVERIFY(flat.problems.empty());

        // Recursive: sub-folders kept; hidden folders and links to folders are not followed.
        const Discovery deep = discover_inputs(std::vector<std::string> { (root / "in").string() }, true);
        QCOMPARE(relatives(deep), (QStringList { "a.png", "b.jpg", "notes.txt", "sub/c.jpg", "sub/deep/d.jpg" }));
    }

    void glob_patterns_match_the_end_of_the_path_data()
    {
        // A pattern is held against the tail of a path, and this tail may begin only at a folder
        // or file name. It has to match up to the last character.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("matches");
        QTest::newRow("ending at any depth") << "*.jpg"
                                             << "2024/june/a.jpg" << true;
        QTest::newRow("case ignored") << "*.jpg"
                                      << "IMG_0001.JPG" << true;
        QTest::newRow("other ending") << "*.jpg"
                                      << "IMG_0001.CR2" << false;
        QTest::newRow("ending only as a whole name") << "*.jpg"
                                                     << "a.jpg.xmp" << false;
        QTest::newRow("? is one character") << "IMG_000?.*"
                                            << "IMG_0001.jpg" << true;
        QTest::newRow("? is not two") << "IMG_00?.*"
                                      << "IMG_0001.jpg" << false;
        // The star does not cross the slash in "day1/a.jpg", and the tail "a.jpg" alone does not
        // start with "day".
        QTest::newRow("* stops at a folder") << "day*.jpg"
                                             << "day1/a.jpg" << false;
        QTest::newRow("folder and name") << "raw/*"
                                         << "2024/raw/a.cr2" << true;
        // "aw/a.cr2" is a piece of the path as text, but it begins in the middle of the name "raw"
        // and so does not count.
        QTest::newRow("tail starts at a name") << "aw/*"
                                               << "2024/raw/a.cr2" << false;
        QTest::newRow("** spans folders") << "2024/**/*.jpg"
                                          << "2024/june/23/a.jpg" << true;
        QTest::newRow("**/ also no folder") << "2024/**/*.jpg"
                                            << "2024/a.jpg" << true;
        QTest::newRow("** anchored where the tail starts") << "june/**"
                                                           << "2024/june/23/a.jpg" << true;
        QTest::newRow("literal name") << "notes.txt"
                                      << "in/notes.txt" << true;
        // A star also matches nothing, so the empty path is a match and not a special case.
        QTest::newRow("empty path") << "*"
                                    << "" << true;
    }
    void glob_patterns_match_the_end_of_the_path()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, path);
        QFETCH(bool, matches);
        QCOMPARE(glob_matches_ending(pattern.toStdString(), path.toStdString()), matches);
    }

    // A camera card: sidecars, thumbnails, notes and RAW files are set aside before anything is
    // decoded, by name or by their first bytes; what claims to be a picture is taken, even damaged.
    void camera_folders_set_aside_what_is_no_picture()
    {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        // The length is given because the header contains a zero byte, at which the string would
        // otherwise end after four of its ten bytes.
        const std::string jpeg_head("\xff\xd8\xff\xe0\0\x10JFIF", 10);
        touch(root / "in/IMG_0001.JPG", jpeg_head);
        touch(root / "in/IMG_0001.CR2", std::string("II*\0", 4)); // the RAW half of a shot: its JPEG is taken
        touch(root / "in/IMG_0001.THM", jpeg_head); // a JPEG thumbnail of the RAW file
        touch(root / "in/IMG_0001.xmp", "<x:xmpmeta/>");
        touch(root / "in/notes.txt", "Shoot on Saturday");
        touch(root / "in/README", "plain words");
        touch(root / "in/untitled", jpeg_head); // no ending, but a JPEG by its bytes
        touch(root / "in/broken.jpg", "not a picture"); // claims to be one: it fails later, in words
        touch(root / "in/sub/IMG_0002.jpg", jpeg_head);
        // named.txt is passed by itself next to the folder, to show that a file named directly is
        // not sifted like one found in a folder.
        const std::vector<std::string> inputs { (root / "in").string(), (root / "named.txt").string() };
        touch(root / "named.txt", "named on the command line");

        Selection selection;
        // Without this flag a folder gives all its plain files, as in the test of name order
        // above.
        selection.skip_companions = true;
        const Discovery found = discover_inputs(inputs, true, {}, selection);
        // Capitals sort before small letters, and the folder's pictures come before the file named
        // after it. named.txt is taken although notes.txt, with the same ending, is set aside.
        QCOMPARE(relatives(found),
            (QStringList { "IMG_0001.JPG", "broken.jpg", "sub/IMG_0002.jpg", "untitled", "named.txt" }));
        // The CR2 comes last, out of name order, behind the files set aside for not being
        // pictures. It has a reason of its own, checked below: its JPEG was chosen.
        QCOMPARE(skipped_relatives(found),
            (QStringList { "IMG_0001.THM", "IMG_0001.xmp", "README", "notes.txt", "IMG_0001.CR2" }));
        for (const auto& file : found.skipped)
            QCOMPARE(QString::fromStdString(file.reason),
                file.relative == "IMG_0001.CR2"
                    ? "the RAW of IMG_0001.JPG, which is taken; --pairs raw or both takes the RAW"
                    : "not a picture format this tool reads");

        // Patterns pick before anything is looked at; what they leave out is not even skipped.
        selection.include = { "*.jpg", "*.txt" };
        // Patterns ignore case, so "*.jpg" also picks IMG_0001.JPG. The exclusion wins over the
        // inclusion for sub/IMG_0002.jpg, which matches both.
        selection.exclude = { "sub/**" };
        const Discovery picked = discover_inputs(inputs, true, {}, selection);
        QCOMPARE(relatives(picked), (QStringList { "IMG_0001.JPG", "broken.jpg", "named.txt" }));
        // notes.txt matches a pattern and is then set aside. The CR2 matches none, so it is no
        // longer listed at all.
        QCOMPARE(skipped_relatives(picked), QStringList { "notes.txt" });
    }

    void named_files_stand_for_themselves_and_bad_inputs_are_problems()
    {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        touch(root / "x" / "a.jpg");
        fs::create_symlink(root / "x" / "a.jpg", root / "link.jpg");
        // A regular file, a missing one, a link to a file and a device, in this order. The
        // problems are expected in the order of the inputs.
        const std::vector<std::string> inputs { (root / "x" / "a.jpg").string(), (root / "missing.jpg").string(),
            (root / "link.jpg").string(), "/dev/null" };
        const Discovery found = discover_inputs(inputs, true);
        // A link named directly is followed to its file but keeps its own name, so it gets an
        // output of its own.
        QCOMPARE(relatives(found), (QStringList { "a.jpg", "link.jpg" }));
        // A bad input does not stop the search: the two good files are still found beside the two
        // problems.
        QCOMPARE(found.problems.size(), std::size_t(2));
        QCOMPARE(found.problems[0].path, root / "missing.jpg");
        QCOMPARE(QString::fromStdString(found.problems[0].reason), "No such file or directory");
        QCOMPARE(QString::fromStdString(found.problems[1].reason), "not a regular file");
    }

    void the_output_folder_inside_an_input_is_not_an_input()
    {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        touch(root / "photos" / "a.jpg");
        touch(root / "photos" / "done" / "a.jpg"); // the results of an earlier run
        const Plan plan = plan_for({ (root / "photos").string() }, root / "photos" / "done", true);
        QVERIFY(plan.conflicts.empty());
        // Had the earlier result been taken as an input, there would be two pictures, the second
        // one going to done/done/a.jpg.
        QCOMPARE(plan.pictures.size(), std::size_t(1));
        QCOMPARE(plan.pictures[0].output, root / "photos" / "done" / "a.jpg");
    }

    void recursive_outputs_mirror_the_input_folders()
    {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        touch(root / "shoot" / "top.png");
        touch(root / "shoot" / "day1" / "a.jpg");
        touch(root / "shoot" / "day2" / "a.jpg"); // same name, another folder: no collision
        const Plan plan = plan_for({ (root / "shoot").string() }, root / "out", true);
        QVERIFY(plan.conflicts.empty());
        std::vector<fs::path> outputs;
        // lexically_relative works on the text of the paths alone, which is needed here because
        // the outputs do not exist.
        for (const auto& picture : plan.pictures)
            outputs.push_back(picture.output.lexically_relative(root / "out"));
        // top.png becomes top.jpg, and the order is that of the names, folders and files mixed.
        QCOMPARE(outputs, (std::vector<fs::path> { "day1/a.jpg", "day2/a.jpg", "top.jpg" }));
    }

    void collisions_are_refused_before_anything_is_written_data()
    {
        // The first column picks the file tree that the test builds; the second is a part of the
        // first conflict's message.
        QTest::addColumn<QString>("case_name");
        QTest::addColumn<QString>("message");
        QTest::newRow("two inputs, one output name") << "same stem"
                                                     << "would both be written to";
        QTest::newRow("same name from two folders") << "two folders"
                                                    << "would both be written to";
        QTest::newRow("output folder is the input folder") << "in place"
                                                           << "is an input";
        QTest::newRow("output is a symbolic link to an input") << "symlink"
                                                               << "is an input";
        QTest::newRow("output is a hard link to an input") << "hard link"
                                                           << "is an input";
        QTest::newRow("output of one is another input") << "cross"
                                                        << "is an input";
    }
    void collisions_are_refused_before_anything_is_written()
    {
        QFETCH(QString, case_name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        const fs::path in = root / "in";
        const fs::path out = root / "out";
        touch(in / "a.jpg");
        std::vector<std::string> inputs { in.string() };
        fs::path output = out;
        bool recursive = false;
        // a.jpg and a.png share a stem, so both would become out/a.jpg.
        if (case_name == u"same stem") {
            touch(in / "a.png");
        } else if (case_name == u"two folders") {
            // Both folders are inputs, and each gives the relative name a.jpg.
            touch(root / "other" / "a.jpg");
            inputs.push_back((root / "other").string());
        } else if (case_name == u"in place") {
            output = in;
        } else if (case_name == u"symlink") {
            fs::create_directories(out);
            // The output's path differs from the input's, but writing to it would reach the input.
            // Comparing paths as text would miss this.
            fs::create_symlink(in / "a.jpg", out / "a.jpg");
        } else if (case_name == u"hard link") {
            fs::create_directories(out);
            // Two hard links are equal names of one file, so resolving the path does not reveal
            // it. The planner has to compare the files' identity.
            fs::create_hard_link(in / "a.jpg", out / "a.jpg");
        } else if (case_name == u"cross") {
            // in/sub/b.jpg is written to sub/b.jpg below the output folder, itself an input
            // that goes elsewhere.
            touch(in / "sub" / "b.jpg");
            // With the output at the root, in/sub/b.jpg would go to sub/b.jpg, which is this
            // second input. The second input itself goes to b.jpg, so neither picture replaces
            // itself.
            touch(root / "sub" / "b.jpg");
            inputs.push_back((root / "sub" / "b.jpg").string());
            output = root;
            recursive = true;
        }
        const Plan plan = plan_for(inputs, output, recursive);
        QVERIFY(!plan.conflicts.empty());
        QVERIFY2(QString::fromStdString(plan.conflicts.front()).contains(message), plan.conflicts.front().c_str());
        // Asking to replace never lets one picture's output replace another input.
        if (case_name == u"cross" || case_name.startsWith(u"two") || case_name.startsWith(u"same")) {
            // These are the cases where two different pictures are involved. Plans in which a
            // picture meets only its own output are covered by the next test, where overwriting is
            // allowed.
            const Discovery found = discover_inputs(inputs, recursive, output);
            QVERIFY(!plan_outputs(found.pictures, output, ImageFormat::Jpeg, true).conflicts.empty());
        }
    }

    void replacing_a_picture_by_its_own_output_needs_overwrite_data()
    {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("output folder is the input folder") << "in place";
        QTest::newRow("output is a symbolic link to the input") << "symlink";
    }
    void replacing_a_picture_by_its_own_output_needs_overwrite()
    {
        QFETCH(QString, case_name);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        touch(root / "in" / "a.jpg");
        // In the first case the output folder is the input folder, so a.jpg would be written onto
        // itself.
        fs::path output = root / "in";
        if (case_name == u"symlink") {
            output = root / "out";
            fs::create_directories(output);
            fs::create_symlink(root / "in" / "a.jpg", output / "a.jpg");
        }
        const std::vector<std::string> inputs { (root / "in").string() };
        const Discovery found = discover_inputs(inputs, false, output);
        // The same inputs are planned twice, and only the last argument changes from refusal to
        // permission.
        QVERIFY(!plan_outputs(found.pictures, output, ImageFormat::Jpeg, false).conflicts.empty());
        const Plan plan = plan_outputs(found.pictures, output, ImageFormat::Jpeg, true);
        QVERIFY(plan.conflicts.empty());
        QCOMPARE(plan.pictures.size(), std::size_t(1));
        // Resolving links on both sides lets one check serve both cases: in the second, the
        // planned path may go through the link in out.
        QCOMPARE(fs::weakly_canonical(plan.pictures.front().output), fs::weakly_canonical(root / "in" / "a.jpg"));
    }

    void the_same_file_named_twice_is_processed_once()
    {
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        touch(root / "in" / "a.jpg");
        fs::create_symlink(root / "in" / "a.jpg", root / "alias.jpg"); // another name, another output
        // The file comes in through its folder, by its path and by a path with "./" in it. The
        // repeats have to be dropped before names are compared, or the picture would collide with
        // itself.
        const Plan plan
            = plan_for({ (root / "in").string(), (root / "in" / "a.jpg").string(), (root / "in" / "./a.jpg").string() },
                root / "out");
        QVERIFY(plan.conflicts.empty());
        QCOMPARE(plan.pictures.size(), std::size_t(1));
    }

    void runner_keeps_to_its_jobs_data()
    {
        // The rows include fewer items than jobs and no items at all, the cases where a runner
        // could start idle workers or wait for work that does not come.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("jobs");
        QTest::newRow("one job") << 20 << 1;
        QTest::newRow("three jobs") << 40 << 3;
        QTest::newRow("more jobs than items") << 3 << 8;
        QTest::newRow("nothing to do") << 0 << 4;
    }
    void runner_keeps_to_its_jobs()
    {
        QFETCH(int, count);
        QFETCH(int, jobs);
        // The work runs on several threads, so what it counts is atomic. "seen" and "failures" are
        // plain because only the reporting function changes them, and the test relies on its calls
        // not overlapping.
        std::atomic<int> in_flight { 0 };
        std::atomic<int> most { 0 };
        std::atomic<int> workers { 0 };
        std::vector<int> seen(static_cast<std::size_t>(count), 0);
        std::set<std::thread::id> reporting_threads;
        int failures = 0;
        const int started = run_in_parallel(
            count, jobs,
            [&]() -> PictureWork {
                // The outer function makes one worker's state and the inner one handles a single
                // item, so this counts workers and not pictures.
                ++workers;
                return [&](int index) -> Status {
                    const int now = ++in_flight;
                    // Keeps a running maximum without a lock. When another thread changes "most"
                    // first, the exchange fails and loads the new value into "previous". With now
                    // = 2 and a freshly stored 3, the loop then ends and leaves the 3.
                    int previous = most.load();
                    while (now > previous && !most.compare_exchange_weak(previous, now)) { }
                    // Keeps items in flight long enough to overlap, so that too many at once would
                    // show up in the maximum.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    --in_flight;
                    // Two kinds of failure are mixed in: a returned error and, below, an
                    // exception. The runner has to turn the exception into a failed status for
                    // that item and carry on with the others.
                    if (index % 5 == 4)
                        return Error { "odd one out" };
                    if (index % 7 == 6)
                        throw std::runtime_error("thrown");
                    return success();
                };
            },
            [&](int index, const Status& status) {
                ++seen[static_cast<std::size_t>(index)];
                failures += status ? 0 : 1;
            });
        // Failed items count as started, so failures must not cut the run short.
        QCOMPARE(started, count);
        QVERIFY(most.load() <= jobs);
        // Three items with eight jobs allow at most three workers. With nothing to do, one worker
        // is still tolerated.
        QVERIFY(workers.load() <= std::max(1, std::min(jobs, count)));
        for (int index = 0; index < count; ++index)
            QCOMPARE(seen[static_cast<std::size_t>(index)], 1);
        int expected_failures = 0;
        // Counts an item once even if both conditions hold. Of 40 items, 8 meet the first and 5
        // the second; index 34 meets both, which makes 12 failures.
        for (int index = 0; index < count; ++index)
            expected_failures += (index % 5 == 4 || index % 7 == 6) ? 1 : 0;
        QCOMPARE(failures, expected_failures);
    }

    void runner_starts_nothing_after_stop()
    {
        std::atomic<bool> stop { false };
        int finished = 0;
        const int started = run_in_parallel(
            100, 2,
            [&]() -> PictureWork {
                return [&](int) -> Status {
                    // Each item asks for the stop itself, so every later start would come after
                    // the request. Only the two jobs that may already have taken an item can add
                    // to the count.
                    stop = true;
                    return success();
                };
            },
            [&](int, const Status&) { ++finished; }, &stop);
        QVERIFY(started >= 1 && started <= 2);
        // Items that were started before the stop are still finished and reported.
        QCOMPARE(finished, started);
    }

    // Pictures start only when they fit beside those under way; one too big for the whole
    // budget runs alone instead of never.
    void memory_budget_limits_what_runs_at_once()
    {
        MemoryBudget budget(100);
        std::vector<std::int64_t> needs(24, 40);
        // 500 exceeds the whole budget, so it could wait for room forever if it were not let
        // through alone. The 100 below fits exactly, but only with nothing beside it.
        needs[7] = 500;
        needs[15] = 100;
        std::atomic<std::int64_t> in_use { 0 };
        std::atomic<int> running { 0 };
        std::atomic<int> violations { 0 };
        std::atomic<int> most { 0 };
        run_in_parallel(
            static_cast<int>(needs.size()), 4,
            [&]() -> PictureWork {
                return [&](int index) -> Status {
                    const std::int64_t need = needs[static_cast<std::size_t>(index)];
                    // Waits until the need fits and gives it back at the end of the scope. It has
                    // to be a named object: a temporary would hand the memory back before the work
                    // begins.
                    const MemoryBudget::Share share(budget, need);
                    // The sum is read in the same atomic step that adds to it, so it includes this
                    // picture and whatever is counted at that moment.
                    const std::int64_t total = in_use += need;
                    const int now = ++running;
                    // Going over 100 is a fault only when something else runs too, because the
                    // item of 500 is allowed to run alone.
                    if (total > 100 && now > 1)
                        ++violations;
                    int previous = most.load();
                    while (now > previous && !most.compare_exchange_weak(previous, now)) { }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    --running;
                    // Taken off while the share is still held, since the share is released only
                    // after the return. The test's sum therefore does not count memory that the
                    // budget has already given to another picture.
                    in_use -= need;
                    return success();
                };
            },
            [](int, const Status&) {});
        QCOMPARE(violations.load(), 0);
        // Two pictures take 80 of the 100, and a third would bring it to 120.
        QVERIFY(most.load() <= 2); // two of 40 fit in 100, a third does not
    }

    // Under ulimit -v the budget is what the address space still has room for, however much
    // memory the machine has free.
    void memory_budget_keeps_within_the_address_space_limit()
    {
        rlimit before {};
        QCOMPARE(getrlimit(RLIMIT_AS, &before), 0);
        std::int64_t mapped_pages = 0;
        // The first number in statm is the size of the process's address space in pages, hence the
        // page size in the sum below.
        std::ifstream("/proc/self/statm") >> mapped_pages;
        QVERIFY(mapped_pages > 0);
        constexpr std::int64_t kRoom = std::int64_t(256) << 20;
        // The limit is what is mapped now plus 256 MiB. With 10,000 pages of 4096 bytes that is
        // 40,960,000 + 268,435,456 bytes.
        const std::int64_t limit = mapped_pages * ::sysconf(_SC_PAGESIZE) + kRoom;
        // Under a tighter limit from outside, the expected room could not be offered, so the test
        // is skipped and does not fail.
        if (before.rlim_cur != RLIM_INFINITY && std::int64_t(before.rlim_cur) < limit)
            QSKIP("the address space is limited more tightly already");
        // Starts as a copy so that the hard limit stays as it was. Lowering it too could not be
        // undone without special rights, and the later restore would fail.
        rlimit tight = before;
        tight.rlim_cur = static_cast<rlim_t>(limit);
        QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
        const std::int64_t available = available_memory();
        // Put back before the result is checked, because a failed check returns at once and would
        // leave the tests that follow under the tight limit.
        QCOMPARE(setrlimit(RLIMIT_AS, &before), 0);
        // What the test maps between the two reads of statm is a few pages at most.
        QVERIFY2(available > kRoom - (16 << 20) && available <= kRoom,
            qPrintable(QStringLiteral("%1 MiB available under 256 MiB of room").arg(available >> 20)));
    }

    void progress_lines_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("developing");
        // With nothing done there is no rate yet, so neither the rate nor a time left can be
        // shown.
        QTest::newRow("nothing done yet") << 0 << 50 << 1.0 << "0/50" << 0;
        // 10 pictures in 4 seconds are 2.5 a second, and the 40 that remain take 16 seconds.
        QTest::newRow("rate and time left") << 10 << 50 << 4.0 << "10/50  2.5 pictures/s  0:16 left" << 0;
        // 300 in 10 seconds are 30 a second; the remaining 700 need 23.3 seconds, shown as 0:23.
        QTest::newRow("fast rate, whole numbers") << 300 << 1000 << 10.0 << "300/1000  30 pictures/s  0:23 left" << 0;
        // The 4999 pictures left at 0.5 a second take 9998 seconds, which is 2 hours, 46 minutes
        // and 38 seconds. Hours appear only when needed.
        QTest::newRow("hours left") << 1 << 5000 << 2.0 << "1/5000  0.5 pictures/s  2:46:38 left" << 0;
        QTest::newRow("all done: no time left") << 50 << 50 << 20.0 << "50/50  2.5 pictures/s" << 0;
        QTest::newRow("RAW developing before any is done") << 0 << 5 << 1.0 << "0/5  developing 2 RAW" << 2;
        // Four left at 0.5 a second are 8 seconds, padded to 0:08. The RAW count follows as the
        // last part.
        QTest::newRow("RAW developing after the time left")
            << 1 << 5 << 2.0 << "1/5  0.5 pictures/s  0:08 left  developing 1 RAW" << 1;
    }
    void progress_lines()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(double, elapsed);
        QFETCH(QString, line);
        QFETCH(int, developing);
        QCOMPARE(QString::fromStdString(progress_line(done, total, elapsed, developing)), line);
    }

    void report_without_a_terminal_has_only_failures_and_the_summary()
    {
        // Stands outside the inner block so that the report is destroyed before the text is read,
        // and nothing it writes on the way out is missed.
        Capture capture;
        {
            // The flag says that the stream is no terminal. The calls to advance() then leave no
            // trace in the text, which keeps logs free of progress lines.
            ProgressReport report(capture.stream(), false, 3);
            report.advance();
            report.line("quillora-batch: b.txt: not a picture");
            report.advance();
            report.advance();
            report.finish(summary_line(2, 1));
        }
        QCOMPARE(capture.text(), QByteArray("quillora-batch: b.txt: not a picture\n2 written, 1 failed\n"));
    }

    void report_on_a_terminal_rewrites_one_line()
    {
        Capture capture;
        {
            // The same calls with the flag set: now each advance is expected to show on the
            // stream.
            ProgressReport report(capture.stream(), true, 2);
            report.advance();
            report.line("quillora-batch: b.txt: not a picture");
            report.advance();
            report.finish(summary_line(1, 1));
        }
        const QByteArray text = capture.text();
        // A carriage return goes back to the start of the line, so each new state is drawn over
        // the last one without a newline.
        QVERIFY(text.contains("\r1/2"));
        QVERIFY(text.contains("\r2/2"));
        // The failure stands on a line of its own, the progress line wiped before it.
        QVERIFY(text.contains("\rquillora-batch: b.txt: not a picture\n"));
        QVERIFY(text.endsWith("\r1 written, 1 failed\n"));
        // Only the failure and the summary end in a newline. A third one would mean that a
        // progress line had been left standing on the screen.
        QCOMPARE(text.count('\n'), 2);
    }
};

QTEST_GUILESS_MAIN(TestBatchPlan)
#include "test_batch_plan.moc"
