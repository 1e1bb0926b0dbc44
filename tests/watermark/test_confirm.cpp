// "Confirm Watermark" through the real handlers: guards, boxes, trace lines, and results.

#include "app/quillora.h"
#include "picture/decode.h"
#include "support/modal_closer.h"
#include "support/trace_capture.h"
#include "watermark/composite.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quillora;
using quillora::testing::BoxSeen;
using quillora::testing::ModalCloser;
using quillora::testing::TraceCapture;

Q_DECLARE_METATYPE(quillora::Layout)

namespace {

// A photo-like picture: a gradient with some texture, so any change shows.
QImage sample_picture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // The last column and row reach 255: at width 64, x = 63 gives 63 * 255 / 63. max(1, ...)
    // keeps a picture one pixel wide or high from dividing by zero, and the mask holds blue within
    // 0 to 127.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(
                x, y, qRgb((x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1), (x ^ y) & 0x7f));
    return picture;
}

// Makes `file` the source and its picture the working picture, as a successful load does.
void load_directly(Quillora& app, const QString& file)
{
    auto decoded = decode_picture(file);
    // The message is evaluated even when the check passes, so error() must be asked for only when
    // there is one.
    QVERIFY2(decoded.ok(), decoded.ok() ? "" : decoded.error().c_str());
    auto handle = std::make_unique<QFile>(file);
    QVERIFY(handle->open(QIODevice::ReadOnly | QIODevice::Text));
    app.path = SourceFile { file, std::move(handle) };
    app.image = decoded->image;
    app.image_metadata = decoded->metadata;
}

// Renders what a confirmation should give without going through the app: decodes the file as it is
// on disk now, loads the font at the request's size and stamps once. A failed step gives a null
// image, which cannot equal a picture the app has stamped.
QImage expected_render(const QString& file, const WatermarkRequest& request, const QString& font_file)
{
    auto decoded = decode_picture(file);
    auto font = Font::load(font_file, request.font_size);
    if (!decoded || !font)
        return {};
    auto result = stamp_watermark(std::move(decoded->image), *font, request, {});
    return result ? std::move(*result) : QImage {};
}

const QString kNoPicture = QStringLiteral("No valid image found, please select an image file.");

} // namespace

// Each test sets fields of Quillora directly, calls check_type() and looks at what comes out:
// trace lines, message boxes and the picture left in app_->image. Qt Test runs a slot once per row
// of its _data slot, with init() and cleanup() around each row, so no row sees another's files or
// settings.
class TestConfirm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void no_file_shows_image_error_data();
    void no_file_shows_image_error();
    void empty_text_traces_one_empty_line_then_box();
    void deleted_source_changes_nothing_and_says_why();
    void missing_font_traces_four_lines_then_box();
    void single_position_trace_data();
    void single_position_trace();
    void confirmations_do_not_accumulate();
    void invisible_watermarks_keep_every_colour_data();
    void invisible_watermarks_keep_every_colour();
    void tiled_confirmation_matches_the_core_render();
    void repeated_confirmation_follows_the_file_on_disk_data();
    void repeated_confirmation_follows_the_file_on_disk();

private:
    // Declared before app_ and so destroyed after it, the same order as in cleanup().
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Quillora> app_;
    QString write_picture(const QString& name, const QImage& picture);
};

void TestConfirm::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // Tests that leave settings alone rely on what a new Quillora starts with: an empty text, the
    // tiled layout, size 40 and arial.ttf.
    app_ = std::make_unique<Quillora>();
    app_->assets_dir = QStringLiteral(QUILLORA_ASSETS);
    app_->window->show();
}

void TestConfirm::cleanup()
{
    // The app goes first because app_->path may own an open handle to a file in the directory that
    // is removed next.
    app_.reset();
    dir_.reset();
}

// The extension in the name picks the format: PNG and BMP give the same pixels back, JPEG does
// not. A failed save only warns, and the path is returned all the same.
QString TestConfirm::write_picture(const QString& name, const QImage& picture)
{
    const QString file = dir_->filePath(name);
    if (!picture.save(file))
        qWarning("could not write %s", qPrintable(file));
    return file;
}

// Crosses both layouts with two ways of having no picture, since an open source file alone does
// not count as one.
void TestConfirm::no_file_shows_image_error_data()
{
    QTest::addColumn<bool>("chosen_but_never_decoded");
    QTest::addColumn<bool>("repeating");
    QTest::newRow("nothing chosen, tiled") << false << true;
    QTest::newRow("nothing chosen, single") << false << false;
    QTest::newRow("chosen file never decoded, tiled") << true << true;
    QTest::newRow("chosen file never decoded, single") << true << false;
}

void TestConfirm::no_file_shows_image_error()
{
    QFETCH(bool, chosen_but_never_decoded);
    QFETCH(bool, repeating);
    if (chosen_but_never_decoded) {
        const QString file = dir_->filePath("notes.txt");
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        auto handle = std::make_unique<QFile>(file);
        QVERIFY(handle->open(QIODevice::ReadOnly));
        // The source is set while image stays empty, so the guard has to go by the picture and not
        // by the path.
        app_->path = SourceFile { file, std::move(handle) };
    }
    app_->repeating = repeating;
    // With a text set, the empty-text box cannot be the one that shows up.
    app_->w_m_var = QStringLiteral("SAMPLE");
    TraceCapture capture;
    // Has to exist before check_type(), because a modal box holds that call until something closes
    // it.
    ModalCloser closer;
    app_->check_type();
    // No lines at all: the picture is checked before the text is traced.
    QCOMPARE(capture.lines(), QStringList {});
    QCOMPARE(closer.boxes.size(), 1);
    const BoxSeen& box = closer.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Image Error"));
    QCOMPARE(box.text, kNoPicture);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, 1);
    QCOMPARE(box.parent, app_->window.get());
    QVERIFY(!app_->image.has_value());
}

// The text stays as a new app has it. The one empty line shows the order inside check_type(): the
// source is checked, the text is traced, and only then is an empty text refused.
void TestConfirm::empty_text_traces_one_empty_line_then_box()
{
    load_directly(*app_, write_picture("photo.png", sample_picture(64, 48)));
    const QImage before = *app_->image;
    TraceCapture capture;
    ModalCloser closer;
    app_->check_type();
    QCOMPARE(capture.lines(), QStringList { QString() });
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().title, QStringLiteral("Watermark Error"));
    QCOMPARE(closer.boxes.first().text, QStringLiteral("Please enter a valid watermark."));
    QCOMPARE(*app_->image, before);
}

void TestConfirm::deleted_source_changes_nothing_and_says_why()
{
    const QString file = write_picture("photo.png", sample_picture(64, 48));
    load_directly(*app_, file);
    const QImage before = *app_->image;
    // On a POSIX system the handle in app_->path can still read the removed file, so the expected
    // error shows that confirming depends on the name still leading to a file.
    QVERIFY(QFile::remove(file));
    app_->w_m_var = QStringLiteral("SAMPLE");
    for (bool repeating : { true, false }) {
        app_->repeating = repeating;
        // Made afresh in each pass, so the counts below cover one confirmation.
        TraceCapture capture;
        ModalCloser closer;
        app_->check_type();
        QCOMPARE(capture.lines(), QStringList {});
        QCOMPARE(closer.boxes.size(), 1);
        QCOMPARE(closer.boxes.first().title, QStringLiteral("Image Error"));
        QVERIFY2(closer.boxes.first().text.contains(file), qPrintable(closer.boxes.first().text));
        QCOMPARE(*app_->image, before);
    }
}

void TestConfirm::missing_font_traces_four_lines_then_box()
{
    load_directly(*app_, write_picture("photo.png", sample_picture(64, 48)));
    const QImage before = *app_->image;
    // An existing but empty directory: everything up to tracing the font's file name succeeds, and
    // only loading it fails.
    QTemporaryDir empty_assets;
    app_->assets_dir = empty_assets.path();
    app_->selected_font = "impact";
    app_->w_m_var = QStringLiteral("Hello");
    TraceCapture capture;
    ModalCloser closer;
    app_->check_type();
    QCOMPARE(capture.lines(), QStringList({ "Hello", "watermark: Hello", "40", "impact.ttf" }));
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().title, QStringLiteral("Font Error"));
    QCOMPARE(closer.boxes.first().text,
        QStringLiteral("The font file \"%1/impact.ttf\" could not be loaded: there is no such file.")
            .arg(empty_assets.path()));
    QCOMPARE(*app_->image, before);
}

// x starts at 0.6 W and y at 0.75 H. If x plus the estimated width (35 per capital, 25 per other
// character) goes past W, that width is taken off x once. Twelve 'a' and ABC make 300 + 105 = 405,
// and 600 + 405 is over 1000, so x becomes 195.
void TestConfirm::single_position_trace_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("position");
    QTest::newRow("fits: stays at 0.6 W") << QSize(1000, 800) << "Hello"
                                          << "(600.0, 600.0)";
    // 16 * 25 = 400 and 600 + 400 is the picture's width itself, so the line stays.
    QTest::newRow("exact fit is not over") << QSize(1000, 800) << QString(16, 'a') << "(600.0, 600.0)";
    QTest::newRow("one step over moves left") << QSize(1000, 800) << QString(12, 'a') + "ABC"
                                              << "(195.0, 600.0)";
    // 13 capitals and a blank make 480, and 0.6 * 640 = 384, so x is 384 - 480 = -96 and is kept
    // negative.
    QTest::newRow("left of the edge, no clamping") << QSize(640, 480) << "WATERMARK TEXT"
                                                   << "(-96.0, 360.0)";
    // The estimate is 75, and so is 0.6 * 125: 75 + 75 is over 125, and 75 - 75 leaves 0.
    QTest::newRow("exactly 60 percent starts at 0") << QSize(125, 100) << "abc"
                                                    << "(0.0, 75.0)";
    QTest::newRow("between 40 and 60 percent") << QSize(1000, 800) << QString(20, 'a') << "(100.0, 600.0)";
    // 0.6 * 109 in doubles falls just below 65.4, and the trace must show those digits instead of
    // a rounded value.
    QTest::newRow("double products") << QSize(109, 109) << "a"
                                     << "(65.39999999999999, 81.75)";
}

void TestConfirm::single_position_trace()
{
    QFETCH(QSize, size);
    QFETCH(QString, text);
    QFETCH(QString, position);
    load_directly(*app_, write_picture("photo.png", sample_picture(size.width(), size.height())));
    app_->repeating = false;
    app_->w_m_var = text;
    TraceCapture capture;
    ModalCloser closer;
    app_->check_type();
    QCOMPARE(closer.boxes.size(), 0);
    // The size and position lines belong to the single layout; a tiled confirmation stops after
    // the font's file name.
    QCOMPARE(capture.lines(),
        QStringList({ text, "watermark: " + text, "40", "arial.ttf",
            QStringLiteral("image size: (%1, %2)").arg(size.width()).arg(size.height()), "text pos: " + position }));
    QCOMPARE(app_->image->size(), size);
    QCOMPARE(app_->image->format(), QImage::Format_RGBA8888);
}

// Four confirmations in a row on one app, two per layout. The expected picture is stamped once
// from the file, so a result still carrying FIRST, or the line of the other layout, would differ.
void TestConfirm::confirmations_do_not_accumulate()
{
    const QString file = write_picture("photo.png", sample_picture(320, 200));
    load_directly(*app_, file);
    for (bool repeating : { false, true }) {
        app_->repeating = repeating;
        app_->w_m_var = QStringLiteral("FIRST");
        app_->check_type();
        app_->w_m_var = QStringLiteral("second");
        app_->check_type();
        // 40, 45 and 128 have to match the settings of a new Quillora, as the test sets only the
        // text and the layout.
        const WatermarkRequest request { QStringLiteral("second"), 40, 45, 128,
            repeating ? Layout::Tiled : Layout::Single };
        const QImage expected = expected_render(file, request, QStringLiteral(QUILLORA_ASSETS "/arial.ttf"));
        QVERIFY(!expected.isNull());
        QCOMPARE(*app_->image, expected);
    }
}

// Two ways to draw nothing: letters at transparency 0, and blanks at 255. Blanks are not an empty
// text, so no box is expected for them.
void TestConfirm::invisible_watermarks_keep_every_colour_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("transparency");
    QTest::addColumn<bool>("repeating");
    QTest::newRow("transparency 0, tiled") << "SAMPLE" << 0 << true;
    QTest::newRow("transparency 0, single") << "SAMPLE" << 0 << false;
    QTest::newRow("blanks only, tiled") << "   " << 255 << true;
    QTest::newRow("blanks only, single") << "   " << 255 << false;
}

void TestConfirm::invisible_watermarks_keep_every_colour()
{
    QFETCH(QString, text);
    QFETCH(int, transparency);
    QFETCH(bool, repeating);
    const QImage source = sample_picture(300, 200);
    load_directly(*app_, write_picture("photo.png", source));
    app_->repeating = repeating;
    app_->transparency = transparency;
    app_->w_m_var = text;
    app_->check_type();
    QCOMPARE(app_->image->format(), QImage::Format_RGBA8888);
    // PNG is lossless, so exact equality can be asked for: blending without ink must not shift a
    // channel by even one step.
    QCOMPARE(*app_->image, source.convertToFormat(QImage::Format_RGBA8888));
}

void TestConfirm::tiled_confirmation_matches_the_core_render()
{
    // JPEG alters the pixels on saving, so the expected picture is made from the decoded file and
    // not from sample_picture().
    const QString file = write_picture("photo.jpg", sample_picture(400, 300));
    load_directly(*app_, file);
    app_->w_m_var = QStringLiteral("SAMPLE");
    TraceCapture capture;
    app_->check_type();
    QCOMPARE(capture.lines(), QStringList({ "SAMPLE", "watermark: SAMPLE", "40", "arial.ttf" }));
    const QImage expected
        = expected_render(file, WatermarkRequest { QStringLiteral("SAMPLE"), 40, 45, 128, Layout::Tiled },
            QStringLiteral(QUILLORA_ASSETS "/arial.ttf"));
    QCOMPARE(*app_->image, expected);
    // And the watermark is really there.
    auto plain = decode_picture(file);
    QVERIFY(*app_->image != plain->image.convertToFormat(QImage::Format_RGBA8888));
}

// Each change leaves a different trace besides the new pixels: none, the modification time alone,
// the inode alone, or the size alone. So each part of the file's identity is tested without help
// from the others.
enum class Change { InPlaceSameTime, InPlaceOneNanosecondLater, RenamedOverSameTime, Longer };
// addColumn and QFETCH need the type known to Qt's meta-type system; the macro must stand at
// namespace scope, before the first use.
Q_DECLARE_METATYPE(Change)

void TestConfirm::repeated_confirmation_follows_the_file_on_disk_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("decoded_afresh");
    // Rewriting the bytes and putting the time back is the one change the identity cannot see.
    QTest::newRow("same bytes count, same inode, time put back: kept source") << Change::InPlaceSameTime << false;
    QTest::newRow("same size, new content, time a nanosecond later") << Change::InPlaceOneNanosecondLater << true;
    QTest::newRow("renamed over (new inode), same size and time") << Change::RenamedOverSameTime << true;
    QTest::newRow("a larger picture") << Change::Longer << true;
}

void TestConfirm::repeated_confirmation_follows_the_file_on_disk()
{
    QFETCH(Change, change);
    QFETCH(bool, decoded_afresh);
    // BMP keeps the file size when only the pixels change.
    const QString file = write_picture("photo.bmp", sample_picture(120, 80));
    const WatermarkRequest request { QStringLiteral("SAMPLE"), 40, 45, 128, Layout::Tiled };
    const QString font = QStringLiteral(QUILLORA_ASSETS "/arial.ttf");
    const QImage first = expected_render(file, request, font);
    load_directly(*app_, file);
    app_->w_m_var = QStringLiteral("SAMPLE");
    app_->check_type();
    QCOMPARE(*app_->image, first);

    struct stat before { };
    // Read before the rewrite, because writing moves the modification time.
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
    QImage other = sample_picture(change == Change::Longer ? 130 : 120, 80);
    // Inverting changes the pixels but not the dimensions, so at 120 columns the BMP keeps its
    // size.
    other.invertPixels();
    const QString written = change == Change::RenamedOverSameTime ? dir_->filePath("other.bmp") : file;
    if (change == Change::RenamedOverSameTime) {
        QVERIFY(other.save(written));
    } else {
        // The block closes the file before the times are set; buffered data flushed later would
        // move the modification time again. ReadWrite does not truncate, which leaves no old tail
        // here because the new data is at least as long.
        QFile in_place(file);
        QVERIFY(in_place.open(QIODevice::ReadWrite)); // the same inode
        QVERIFY(other.save(&in_place, "BMP"));
    }
    timespec times[2] = { before.st_atim, before.st_mtim };
    // The nanoseconds must stay below 1'000'000'000, so 999'999'999 wraps to 0: an earlier time,
    // but still a different one.
    if (change == Change::InPlaceOneNanosecondLater)
        times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(written).constData(), times, 0), 0);
    // Renaming keeps the file's modification time, so it is set on other.bmp first; afterwards the
    // old name leads to a new inode.
    if (change == Change::RenamedOverSameTime)
        QCOMPARE(::rename(QFile::encodeName(written).constData(), QFile::encodeName(file).constData()), 0);

    const QImage second = expected_render(file, request, font);
    // If both renders were equal, the last comparison could not tell a kept source from a fresh
    // one.
    QVERIFY(second != first);
    app_->check_type();
    QCOMPARE(*app_->image, decoded_afresh ? second : first);
}

QTEST_MAIN(TestConfirm)
#include "test_confirm.moc"
