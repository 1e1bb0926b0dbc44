/*
 * Drives save_to_file as a user would: a picture goes into app.image, a SaveDialogUser answers the
 * dialog, TraceCapture collects the traced lines, and the files left on disk are read back and
 * decoded. The user and the trace must exist before the call, because the checks begin as soon as
 * it returns. Refused writes run in a child process as an unprivileged user, and the full disk is
 * a small mount. After a failed save the folder must look as it did before, with any earlier file
 * unchanged byte for byte.
 */
#include "app/quillora.h"
#include "metadata/metadata.h"
#include "fixture_tree.h"
#include "jpeg_segments.h"
#include "metadata_fixture.h"
#include "save_dialog.h"
#include "small_disk.h"
#include "support/trace_capture.h"
#include "picture/preview_canvas.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace quillora;
using quillora::testing::TraceCapture;

namespace {

// QUILLORA_BINARY_DIR must be a string literal supplied by the build, since it is joined to the
// path at compile time. The refused-write test runs this program, so it has to be built first.
const QString kHelper = QStringLiteral(QUILLORA_BINARY_DIR "/tests/export/save_as_user");

// A working picture as a confirmation leaves it: RGBA, its left quarter fully transparent
// but storing orange.
QImage confirmed_picture(QSize size, QColor colour = QColor(20, 60, 200))
{
    QImage picture(size, QImage::Format_RGBA8888);
    picture.fill(colour);
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < size.width() / 4; ++x) {
            // RGBA8888 stores red, green, blue and alpha in this byte order on every platform, so
            // these offsets do not depend on endianness.
            row[4 * x] = 250;
            row[4 * x + 1] = 140;
            row[4 * x + 2] = 20;
            row[4 * x + 3] = 0;
        }
    }
    return picture;
}

struct Decoded {
    QImage image;
    QByteArray format;
};

// The format is decided by content and not by suffix, so PNG data saved as photo.jpg would be
// reported as png. An unreadable file gives a null image.
Decoded decode_file(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    Decoded decoded;
    decoded.format = reader.format();
    decoded.image = reader.read();
    return decoded;
}

// Allows for JPEG loss of up to 8 levels in each channel and ignores alpha. The hidden orange
// cannot pass for white: 250, 140, 20 against 255, 255, 255 is off by 115 in green and 235 in
// blue.
bool near(QColor got, QColor want)
{
    return std::abs(got.red() - want.red()) <= 8 && std::abs(got.green() - want.green()) <= 8
        && std::abs(got.blue() - want.blue()) <= 8;
}

// Runs in a fresh folder made the working directory, as the dialog starts in ".".
class InFreshFolder {
public:
    // The working directory belongs to the whole process, so the earlier one is noted before the
    // change and two of these objects must nest, never overlap.
    InFreshFolder()
        : previous_(QDir::currentPath())
    {
        QDir::setCurrent(dir_.path());
    }
    // The body runs before the members are destroyed, so the process has left the folder by the
    // time dir_ removes it.
    ~InFreshFolder() { QDir::setCurrent(previous_); }
    // The system reports the working directory with symbolic links resolved. The path is resolved
    // here too, or a linked temporary folder would fail comparison with the dialog's.
    [[nodiscard]] QString path() const { return QDir(dir_.path()).canonicalPath(); }
    [[nodiscard]] QString file(const QString& name) const { return path() + QLatin1Char('/') + name; }

private:
    QTemporaryDir dir_;
    QString previous_;
};

} // namespace

class TestSaving : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dialog_as_agreed();
    void endings_data();
    void endings();
    void no_picture_shows_a_box_and_no_dialog();
    void jpeg_at_full_size_flattens_transparency_onto_white();
    void saving_twice_replaces();
    void carries_safe_metadata_data();
    void carries_safe_metadata();
    void saving_over_the_source_then_confirming_starts_from_the_save();
    void refused_writes_leave_the_earlier_file_data();
    void refused_writes_leave_the_earlier_file();
    void full_disk_shows_why();
};

void TestSaving::initTestCase()
{
    // The dialog keeps its history in the user's settings; keep ours out of the real ones.
    static QTemporaryDir settings;
    // Must be set before the first dialog looks up its settings. The folder is static because a
    // plain local would be removed when this slot returns, leaving the variable pointing at
    // nothing.
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
}

void TestSaving::dialog_as_agreed()
{
    InFreshFolder folder;
    Quillora app;
    app.image = confirmed_picture(QSize(40, 30));
    // The null answer cancels, so only the dialog's setup is tested. The braces matter: with round
    // brackets this line would declare a function named user.
    SaveDialogUser user { QString() };
    TraceCapture trace;
    app.save_to_file();

    QCOMPARE(user.dialog.count, 1);
    QCOMPARE(user.dialog.title, QStringLiteral("Save Watermarked File"));
    QCOMPARE(user.dialog.default_suffix, QStringLiteral("jpg"));
    QCOMPARE(user.dialog.name_filters, QStringList({ "Save as .JPG (*.jpg)", "All Files (*.*)" }));
    QCOMPARE(user.dialog.directory, folder.path());
    QCOMPARE(user.dialog.suggested_name, QString());
    QVERIFY(user.dialog.saves);
    QVERIFY(user.dialog.qt_widget);
    QVERIFY(user.dialog.modal);
}

// typed and chosen differ only where the dialog completes a name without a dot, as in photo to
// photo.jpg. A row with a kind expects a file; one without expects an untouched folder, with a box
// for a refused ending and none for a cancelled dialog.
void TestSaving::endings_data()
{
    QTest::addColumn<QString>("typed"); // null: cancelled
    QTest::addColumn<QString>("chosen"); // the path the dialog returns, in the folder
    QTest::addColumn<QByteArray>("kind"); // the file written there, by content; empty: none
    QTest::addColumn<bool>("box"); // a "Save Error" box

    const QString none;
    QTest::newRow(".jpg") << "photo.jpg"
                          << "photo.jpg" << QByteArray("jpeg") << false;
    QTest::newRow(".JPG") << "photo.JPG"
                          << "photo.JPG" << QByteArray("jpeg") << false;
    QTest::newRow(".Jpg") << "photo.Jpg"
                          << "photo.Jpg" << QByteArray("jpeg") << false;
    QTest::newRow(".jpeg") << "photo.jpeg"
                           << "photo.jpeg" << QByteArray("jpeg") << false;
    QTest::newRow(".JPEG") << "photo.JPEG"
                           << "photo.JPEG" << QByteArray("jpeg") << false;
    // The dialog adds the default suffix to a name without a dot.
    QTest::newRow("photojpg, dialog adds .jpg") << "photojpg"
                                                << "photojpg.jpg" << QByteArray("jpeg") << false;
    // The name has a dot, so the dialog adds nothing and the save sees photojpg as the ending
    // itself. It must still write a JPEG, as it must for x.tagData below.
    QTest::newRow("jpg with no dot before it") << "v2.photojpg"
                                               << "v2.photojpg" << QByteArray("jpeg") << false;
    QTest::newRow("tagData, dialog adds .jpg") << "tagData"
                                               << "tagData.jpg" << QByteArray("jpeg") << false;
    QTest::newRow("x.tagData") << "x.tagData"
                               << "x.tagData" << QByteArray("jpeg") << false;
    QTest::newRow(".png") << "photo.png"
                          << "photo.png" << QByteArray("png") << false;
    QTest::newRow(".PNG") << "photo.PNG"
                          << "photo.PNG" << QByteArray("png") << false;
    QTest::newRow(".bmp refused") << "photo.bmp"
                                  << "photo.bmp" << QByteArray() << true;
    QTest::newRow("no ending, dialog adds .jpg") << "photo"
                                                 << "photo.jpg" << QByteArray("jpeg") << false;
    // The trailing dot counts as a dot in the name, so no suffix is added and the save is left
    // with an empty ending.
    QTest::newRow("empty ending refused") << "photo."
                                          << "photo." << QByteArray() << true;
    QTest::newRow("cancelled") << none << "" << QByteArray() << false;
}

void TestSaving::endings()
{
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(QByteArray, kind);
    QFETCH(bool, box);

    InFreshFolder folder;
    Quillora app;
    const QImage picture = confirmed_picture(QSize(48, 32));
    app.image = picture;
    SaveDialogUser user(typed);
    TraceCapture trace;
    app.save_to_file();

    const QString returned = chosen.isEmpty() ? QString() : folder.file(chosen);
    // The first traced line is the dialog's answer, empty when cancelled. The second appears only
    // when a file is written, so photo.png gives two lines and photo.bmp one: a refused ending is
    // turned away before any conversion.
    QStringList expected { returned };
    if (!kind.isEmpty())
        expected << QStringLiteral("converting image");
    QCOMPARE(trace.lines(), expected);

    // The folder must hold the chosen name and nothing else, so a leftover temporary file would
    // fail the row as well.
    QCOMPARE(entries(folder.path()), kind.isEmpty() ? QStringList() : QStringList { chosen });
    if (!kind.isEmpty()) {
        const Decoded written = decode_file(folder.file(chosen));
        QCOMPARE(written.format, kind);
        QCOMPARE(written.image.size(), picture.size());
    }

    const auto boxes = user.error_boxes();
    QCOMPARE(boxes.size(), box ? 1 : 0);
    if (box) {
        QCOMPARE(boxes[0].title, QStringLiteral("Save Error"));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QVERIFY(boxes[0].modal);
        QVERIFY2(boxes[0].text.contains("Nothing was saved"), qPrintable(boxes[0].text));
        // Every ending the save writes is named, each once, and no other.
        const QString advice = boxes[0].text.section(QStringLiteral("ending in "), 1);
        // The text after the first separator is compared in full, so the list of endings must also
        // close the message.
        QCOMPARE(advice, QStringLiteral(".jpg, .jpeg, .png, .webp, .avif, .tif or .tiff."));
    }
    QCOMPARE(*app.image, picture);
}

void TestSaving::no_picture_shows_a_box_and_no_dialog()
{
    InFreshFolder folder;
    Quillora app;
    SaveDialogUser user(QStringLiteral("photo.jpg"));
    TraceCapture trace;
    app.save_to_file();

    QCOMPARE(user.dialog.count, 0);
    QCOMPARE(trace.lines(), QStringList());
    QCOMPARE(user.boxes().size(), 1);
    const auto& box = user.boxes()[0];
    QCOMPARE(box.title, QStringLiteral("Image Error"));
    QCOMPARE(box.text, QStringLiteral("No valid image found, please select an image file."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, 1);
    QVERIFY(box.modal);
    QCOMPARE(entries(folder.path()), QStringList());
    QVERIFY(!app.image.has_value());
}

void TestSaving::jpeg_at_full_size_flattens_transparency_onto_white()
{
    InFreshFolder folder;
    Quillora app;
    // Neither side is a multiple of JPEG's 8-pixel blocks (1601 = 200 * 8 + 1, 1203 = 150 * 8 +
    // 3), so a size rounded to whole blocks would show.
    const QImage picture = confirmed_picture(QSize(1601, 1203));
    app.image = picture;
    // Comes before the save so that the preview can be copied now and compared afterwards.
    app.get_image();
    const QImage preview = app.canvas->display_copy();
    SaveDialogUser user(QStringLiteral("photo.jpg"));
    TraceCapture trace;
    app.save_to_file();

    // The transparent quarter covers columns 0 to 399, as 1601 / 4 is 400 in integers. Column 100
    // therefore tests the flattening and column 1200 the ordinary colour.
    const Decoded written = decode_file(folder.file("photo.jpg"));
    QCOMPARE(written.image.size(), QSize(1601, 1203));
    // JPEG has no alpha: what lies under transparent pixels is not part of the picture.
    QVERIFY2(near(written.image.pixelColor(100, 600), QColor(255, 255, 255)), "the hidden colour shows");
    QVERIFY(near(written.image.pixelColor(1200, 600), QColor(20, 60, 200)));
    // 0xC0 starts the frame of a baseline JPEG; a progressive one would have 0xC2.
    QVERIFY(has_segment(jpeg_segments(read_bytes(folder.file("photo.jpg"))), 0xC0));
    // Saving changes neither the working picture nor the preview.
    QCOMPARE(*app.image, picture);
    QCOMPARE(app.canvas->display_copy(), preview);
}

void TestSaving::saving_twice_replaces()
{
    InFreshFolder folder;
    Quillora app;
    app.image = confirmed_picture(QSize(64, 48), QColor(20, 60, 200));
    {
        // The block ends the first user and trace before the second pair begins, so the counts
        // below belong to the second save alone.
        SaveDialogUser user(QStringLiteral("photo.jpg"));
        TraceCapture trace;
        app.save_to_file();
    }
    app.image = confirmed_picture(QSize(80, 50), QColor(30, 200, 40));
    SaveDialogUser user(QStringLiteral("photo.jpg"));
    TraceCapture trace;
    app.save_to_file();

    // The dialog asked before replacing, and was told yes.
    QCOMPARE(user.boxes().size(), 1);
    QVERIFY(user.boxes()[0].text.contains("already exists"));
    QCOMPARE(trace.lines(), QStringList({ folder.file("photo.jpg"), "converting image" }));
    const Decoded written = decode_file(folder.file("photo.jpg"));
    QCOMPARE(written.image.size(), QSize(80, 50));
    // Column 60 lies outside the transparent quarter, columns 0 to 19. The new size and colour
    // together show that the second picture replaced the first.
    QVERIFY(near(written.image.pixelColor(60, 25), QColor(30, 200, 40)));
    QCOMPARE(entries(folder.path()), QStringList { "photo.jpg" });
}

void TestSaving::carries_safe_metadata_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("bands_joined");
    // 60 x 40 is 2,400 pixels and 1601 x 1203 is 1,926,003, so the two rows lie well on either
    // side of the megapixel limit.
    QTest::newRow("small picture, one encode") << QSize(60, 40) << false;
    // From a megapixel on, the save joins bands compressed on all cores at restart markers.
    QTest::newRow("1601 x 1203, bands joined") << QSize(1601, 1203) << true;
}

// Small and large pictures are encoded in different ways, and both must carry the same metadata.
// The restart marker check proves that each row really took the way it is meant to test.
void TestSaving::carries_safe_metadata()
{
    QFETCH(QSize, size);
    QFETCH(bool, bands_joined);
    InFreshFolder folder;
    Quillora app;
    app.image = confirmed_picture(size);
    app.image_metadata = read_metadata(camera_jpeg(QSize(40, 60))).value;
    SaveDialogUser user(QStringLiteral("photo.jpg"));
    TraceCapture trace;
    app.save_to_file();

    const QByteArray bytes = read_bytes(folder.file("photo.jpg"));
    QCOMPARE(has_segment(jpeg_segments(bytes), 0xDD), bands_joined); // DRI: restart markers
    // Set after the save, so that only the reading is held to it. Damaged JPEG data can still
    // decode to the right size with no more than a warning from Qt; here that warning fails the
    // test.
    QTest::failOnWarning(QRegularExpression(".*"));
    QCOMPARE(decode_file(folder.file("photo.jpg")).image.size(), size);
    const Found found = inspect(bytes);
    QCOMPARE(exif_text(found.exif, "Exif.Image.Copyright"), std::string(kCopyright));
    QCOMPARE(exif_text(found.exif, "Exif.Image.Orientation"), std::string("1"));
    QCOMPARE(count_group(found.exif, "GPSInfo"), 0);
    QCOMPARE(count_group(found.exif, "Thumbnail"), 0);
    QCOMPARE(found.icc, fixture_profile());
}

// Loads through the open dialog, as the user does.
void load(Quillora& app, const QString& file)
{
    SaveDialogUser user(file);
    app.open_file();
}

// The second confirmation must put its watermark on the saved file and not on the picture as first
// loaded. Starting from the original would give the first result again, so the two must differ; a
// fresh Quillora that loads the saved file then supplies the exact pixels to expect.
void TestSaving::saving_over_the_source_then_confirming_starts_from_the_save()
{
    InFreshFolder folder;
    const QString source = folder.file("photo.jpg");
    QVERIFY(write_bytes(source, plain_jpeg(QSize(400, 300))));

    Quillora app;
    app.assets_dir = QStringLiteral(QUILLORA_ASSETS);
    load(app, source);
    QVERIFY(app.image.has_value());
    app.w_m_entry->setText(QStringLiteral("SAMPLE"));
    app.check_type();
    // QImage shares its pixels until one side is written to, so this copy keeps the first result
    // whatever happens to app.image later.
    const QImage first = *app.image;
    {
        SaveDialogUser user(source);
        TraceCapture trace;
        app.save_to_file();
        QCOMPARE(trace.lines(), QStringList({ source, "converting image" }));
    }
    app.check_type();
    const QImage second = *app.image;
    QVERIFY2(second != first, "the second confirmation started from the original again");

    // The oracle: the same confirmation on the saved file, loaded afresh.
    Quillora fresh;
    fresh.assets_dir = QStringLiteral(QUILLORA_ASSETS);
    load(fresh, source);
    fresh.w_m_entry->setText(QStringLiteral("SAMPLE"));
    fresh.check_type();
    QCOMPARE(second, *fresh.image);
}

void TestSaving::refused_writes_leave_the_earlier_file_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("earlier"); // a file was there before
    QTest::newRow("folder without write permission") << "locked/photo.jpg"
                                                     << "Permission denied" << true;
    QTest::newRow("read-only existing file") << "open/photo.jpg"
                                             << "is not writable" << true;
    QTest::newRow("parent folder missing") << "missing/photo.jpg"
                                           << "No such file or directory" << false;
}

void TestSaving::refused_writes_leave_the_earlier_file()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QFETCH(bool, earlier);
    QTemporaryDir dir;
    QVERIFY(build_refusing_tree(dir.path()));
    const QString path = QDir(dir.path()).filePath(target);
    const QString parent = QFileInfo(path).path();
    // Listed before the save, so the comparison at the end also catches a partial or temporary
    // file left beside the target.
    const QStringList before = entries(parent);

    // Root may write anywhere: the save runs as an unprivileged user.
    const ChildResult child = run_unprivileged(kHelper, dir.path(), { path });
    QVERIFY2(child.exit_code == 0, qPrintable(child.out + child.err));
    QStringList lines = child.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Keeps only what the helper printed after its marker. Without the marker indexOf gives -1,
    // mid(0) keeps every line, and the checks below decide.
    lines = lines.mid(lines.indexOf(QStringLiteral("-- save")) + 1);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], path);
    QCOMPARE(lines[1], QStringLiteral("converting image"));
    // The box arrives as one line of tab-separated fields: the word box, the title, the text.
    // value() yields an empty string for a missing field, where an index would run out of range.
    const QStringList box = lines[2].split(QLatin1Char('\t'));
    QCOMPARE(box.value(0), QStringLiteral("box"));
    QCOMPARE(box.value(1), QStringLiteral("Save Error"));
    QVERIFY2(box.value(2).contains(reason), qPrintable(box.value(2)));
    // The reason must reach standard error as well as the box.
    QVERIFY2(child.err.contains(reason), qPrintable(child.err));

    if (earlier)
        QCOMPARE(read_bytes(path), kEarlierSave);
    QCOMPARE(entries(parent), before);
}

void TestSaving::full_disk_shows_why()
{
    if (geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    // Locals are destroyed in reverse order, so small ends before dir removes the folder that
    // holds the mount point.
    QTemporaryDir dir;
    const QString disk = dir.filePath("disk");
    QVERIFY(QDir().mkpath(disk));
    // Room for the earlier file and a page more: far too little for the new save.
    SmallDisk small(disk, 10 * 4096);
    if (!small.mounted())
        QSKIP("mount is not allowed here");
    const QString target = QDir(disk).filePath("photo.jpg");
    // Written while there is still room, so it takes its share of the 40,960 bytes before the save
    // begins.
    QVERIFY(write_bytes(target, kEarlierSave));

    Quillora app;
    QImage noise(300, 200, QImage::Format_RGBA8888);
    // Noise hardly compresses, so 60,000 pixels of it make a JPEG too big for the space left,
    // where a flat colour might fit. The unsigned products wrap round by rule, and the last mask
    // makes every pixel opaque on a little-endian machine.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            reinterpret_cast<quint32*>(noise.scanLine(y))[x] = quint32(x * 2654435761u ^ y * 40503u) | 0xFF000000u;
    app.image = noise;
    SaveDialogUser user(target);
    TraceCapture trace;
    app.save_to_file();

    QCOMPARE(trace.lines(), QStringList({ target, "converting image" }));
    QCOMPARE(user.error_boxes().size(), 1);
    QCOMPARE(user.error_boxes()[0].title, QStringLiteral("Save Error"));
    QVERIFY2(user.error_boxes()[0].text.contains("No space left on device"), qPrintable(user.error_boxes()[0].text));
    QCOMPARE(read_bytes(target), kEarlierSave);
    // Only the earlier file may remain: whatever was written before the space ran out must be
    // gone.
    QCOMPARE(entries(disk), QStringList { "photo.jpg" });
}

// The dialogs and boxes are widgets, so this test needs a full QApplication.
QTEST_MAIN(TestSaving)
#include "test_saving.moc"
