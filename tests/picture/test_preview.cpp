// Loading a picture and keeping the preview fitted, in the window on the offscreen platform.

#include "app/quillora.h"
#include "picture/decode.h"
#include "picture/preview_canvas.h"
#include "picture_files.h"
#include "support/shown_app.h"
#include "support/trace_capture.h"

#include <QApplication>
#include <QGridLayout>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quillora;
using namespace quillora::testing;

namespace {

// The trace line that a choice of file produces. It is expected for unreadable files too, so it
// does not show that a picture was loaded.
QString source_line(const QString& path)
{
    return QStringLiteral("<source file name='%1' mode='r' encoding='UTF-8'>").arg(path);
}

// Lets queued layout work run, so that a refit that is due has happened.
void settle()
{
    // Handling one event can post another, such as a layout request followed by a resize, so a
    // single pass could return too early.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The picture's ratio is 1600 / 1200 = 1.333, so a canvas 780 wide gives a height of 780 / 1.333 =
// 585, which fits within 728. New_size prints the height first.
const QStringList kExampleRefit
    = { "event_size:  780 728", "image_size:  1600 1200", "image_ratio: 1.3333333333333333", "New_size: (585, 780)" };

} // namespace

// Each test builds its own app and TraceCapture; what they share is the directory and its files.
// The capture is made before the app, so it also holds two lines written at start-up. A test that
// calls take() after shown_app() therefore waits for 5 lines after its first load (one source
// line, four refit lines), and one that does not waits for 7.
class TestPreview : public QObject {
    Q_OBJECT
private slots:
    void init();
    void first_load_draws_natural_size_then_refits();
    void later_load_fits_at_once_without_a_size_report();
    void non_picture_at_first_load();
    void non_picture_after_a_picture();
    void same_file_again_reloads_from_disk();
    void cancel_changes_nothing();
    void resizing_before_any_load_calls_no_refit();
    void window_resizes_refit_once_and_keep_the_picture();
    void refit_edge_cases_data();
    void refit_edge_cases();

private:
    // One directory serves the whole run and is removed with the test object.
    QTemporaryDir dir_;
    QString landscape_; // 1600 x 1200
    QString portrait_; // 1080 x 1920
    QString square_; // 1000 x 1000
    QString notes_; // text named like a picture
};

// Qt Test calls this before each test function and each data row, so a test may overwrite a file,
// as same_file_again_reloads_from_disk does, without affecting the next.
void TestPreview::init()
{
    landscape_ = dir_.filePath(QStringLiteral("landscape.png"));
    portrait_ = dir_.filePath(QStringLiteral("portrait.png"));
    square_ = dir_.filePath(QStringLiteral("square.png"));
    // The name ends in .jpg although the content is text, so the refusal has to come from the
    // bytes and not from the extension.
    notes_ = dir_.filePath(QStringLiteral("notes.jpg"));
    save_png(quadrants(1600, 1200), landscape_);
    save_png(quadrants(1080, 1920), portrait_);
    save_png(quadrants(1000, 1000), square_);
    save_bytes("shopping: bread, milk, eggs\n", notes_);
}

void TestPreview::first_load_draws_natural_size_then_refits()
{
    TraceCapture capture;
    auto app = shown_app();
    capture.take();

    // get_file returns the message boxes that appeared, so an empty list means the load raised
    // none.
    QVERIFY(get_file(*app, landscape_).isEmpty());

    // As the handler returns: the picture at natural size at the origin, no refit yet.
    QCOMPARE(capture.lines(), QStringList { source_line(landscape_) });
    QVERIFY(app->path && app->path->name == landscape_);
    QCOMPARE(app->image->size(), QSize(1600, 1200));
    QCOMPARE(app->image->format(), QImage::Format_RGB32);
    QVERIFY(app->canvas_temp == nullptr);
    QCOMPARE(app->canvas->display_copy().size(), QSize(1600, 1200));
    QCOMPARE(app->canvas->image_origin(), QPoint(0, 0));
    // Zero means that no size report has reached the refit yet.
    QCOMPARE(app->event_width, 0);
    // layout() returns the base class, and the cast gives access to the cell lookup. The canvas
    // must sit in row 0, column 1, spanning one row and three columns.
    auto* grid = static_cast<QGridLayout*>(app->window->layout());
    int row = -1, column = -1, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(app->canvas), &row, &column, &rows, &columns);
    QCOMPARE(QList<int>({ row, column, rows, columns }), QList<int>({ 0, 1, 1, 3 }));

    // Then the toolkit lays the canvas out, and one refit fits and centres the picture.
    QTRY_COMPARE(capture.lines().size(), 5);
    // The first line is the source line checked above, so the comparison starts at the second.
    QCOMPARE(capture.lines().mid(1), kExampleRefit);
    // The wait above ends as soon as the fifth line appears. Letting further events run and
    // counting again is what would reveal a second refit.
    settle();
    QCOMPARE(capture.lines().size(), 5);
    QCOMPARE(app->canvas->size(), QSize(780, 728));
    QCOMPARE(QList<int>({ app->event_width, app->event_height, app->image_width, app->image_height }),
        QList<int>({ 780, 728, 780, 585 }));
    QCOMPARE(app->canvas->display_copy().size(), QSize(780, 585));
    // Half the drawing is 390 x 292.5, so the corner is 390 - 390 = 0 and 364 - 292.5 = 71.5,
    // rounded up to 72.
    QCOMPARE(app->canvas->image_origin(), QPoint(0, 72)); // centre (390, 364)
    // The quadrants of the 780 x 585 copy meet near (390, 292), so these two points lie well
    // inside the upper left and lower right ones, clear of blended edges.
    QCOMPARE(app->canvas->display_copy().pixel(100, 100), qRgb(255, 0, 0));
    QCOMPARE(app->canvas->display_copy().pixel(680, 500), qRgb(255, 255, 0));
}

void TestPreview::later_load_fits_at_once_without_a_size_report()
{
    TraceCapture capture;
    auto app = shown_app();
    get_file(*app, landscape_);
    // Start-up lines were not taken here: 2 + 1 source line + 4 refit lines. The first refit must
    // be over before the second load, which relies on the canvas size it recorded.
    QTRY_COMPARE(capture.lines().size(), 7);
    capture.take();

    QVERIFY(get_file(*app, portrait_).isEmpty());
    QCOMPARE(capture.lines(), QStringList { source_line(portrait_) });
    QCOMPARE(app->image->size(), QSize(1080, 1920));
    // The height limits this picture: 728 x 1080 / 1920 = 409.5, cut down to 409.
    QCOMPARE(app->canvas->display_copy().size(), QSize(409, 728));
    // Horizontally 390 - 409 / 2 = 185.5, rounded up to 186.
    QCOMPARE(app->canvas->image_origin(), QPoint(186, 0)); // centre (390.0, 364.0)
    QCOMPARE(QList<int>({ app->image_width, app->image_height }), QList<int>({ 409, 728 }));
    settle();
    QCOMPARE(capture.lines().size(), 1); // the canvas kept its size: no report follows
}

void TestPreview::non_picture_at_first_load()
{
    TraceCapture capture;
    auto app = shown_app();
    capture.take();

    StderrCapture errors;
    // The box and the error stream are both captured from this one call, since the failure has to
    // be reported in both places.
    const QList<BoxSeen> boxes = get_file(*app, notes_);
    const QString error_text = errors.text();

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Image Error"));
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].buttons, 1);
    QVERIFY(boxes[0].modal);
    QVERIFY2(boxes[0].text.contains(notes_) && boxes[0].text.contains(QLatin1String("could not be read as a picture"))
            && boxes[0].text.contains(QLatin1String("it is not a picture format we know")),
        qPrintable(boxes[0].text));
    QVERIFY2(error_text.contains(notes_) && error_text.contains(QLatin1String("it is not a picture format we know")),
        qPrintable(error_text));

    // Chosen only: the source names the file, nothing else moved.
    QCOMPARE(capture.lines(), QStringList { source_line(notes_) });
    QVERIFY(app->path && app->path->name == notes_);
    QVERIFY(!app->image);
    QVERIFY(app->canvas_temp != nullptr && app->canvas_temp->isVisible());
    QVERIFY(!app->canvas->isVisible());

    // A picture chosen next loads normally.
    QVERIFY(get_file(*app, landscape_).isEmpty());
    // The failed choice did not use up the first load: the picture again starts at natural size,
    // the placeholder goes, and a refit follows.
    QCOMPARE(app->image->size(), QSize(1600, 1200));
    QVERIFY(app->canvas_temp == nullptr);
    QTRY_COMPARE(app->canvas->display_copy().size(), QSize(780, 585));
}

void TestPreview::non_picture_after_a_picture()
{
    TraceCapture capture;
    auto app = shown_app();
    get_file(*app, landscape_);
    QTRY_COMPARE(capture.lines().size(), 7);
    capture.take();
    // QImage shares its data until one side is written to, so this copy keeps the earlier pixels
    // even if the app replaces its picture.
    const QImage before = *app->image;
    // The cache key identifies the image data itself. An equal key later proves that the preview
    // was not redrawn at all, where a pixel comparison would also accept an identical redraw.
    const qint64 shown_before = app->canvas->display_copy().cacheKey();

    const QList<BoxSeen> boxes = get_file(*app, notes_);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Image Error"));

    // Failed reload: the source is the new choice; picture and preview are the earlier ones.
    QCOMPARE(capture.lines(), QStringList { source_line(notes_) });
    QCOMPARE(app->path->name, notes_);
    QCOMPARE(*app->image, before);
    QCOMPARE(app->canvas->display_copy().cacheKey(), shown_before);
    QVERIFY(app->canvas->isVisible());
}

void TestPreview::same_file_again_reloads_from_disk()
{
    TraceCapture capture;
    auto app = shown_app();
    get_file(*app, landscape_);
    QTRY_COMPARE(capture.lines().size(), 7);

    // What a confirmation would leave: another working picture. Meanwhile the file changes.
    QImage stamped(1600, 1200, QImage::Format_RGBA8888);
    stamped.fill(Qt::green);
    // The working picture is now green and the file below becomes blue, so neither a kept working
    // picture nor a remembered first load can pass for a fresh read.
    app->image = stamped;
    QImage changed(1600, 1200, QImage::Format_RGB32);
    changed.fill(Qt::blue);
    save_png(changed, landscape_);

    capture.take();
    QVERIFY(get_file(*app, landscape_).isEmpty());
    QCOMPARE(capture.lines(), QStringList { source_line(landscape_) });
    QCOMPARE(*app->image, changed);
    // This is the middle of the 780 x 585 copy, so the preview is shown to follow the reload as
    // well as the working picture.
    QCOMPARE(app->canvas->display_copy().pixel(390, 292), qRgb(0, 0, 255));
}

void TestPreview::cancel_changes_nothing()
{
    TraceCapture capture;
    auto app = shown_app();
    capture.take();
    // An empty path is how these tests cancel the choice. Here it happens before any load, and
    // further down with a picture already shown.
    QVERIFY(get_file(*app, QString()).isEmpty());
    QVERIFY(capture.lines().isEmpty());
    QVERIFY(!app->path && !app->image && app->canvas_temp != nullptr);

    get_file(*app, landscape_);
    QTRY_COMPARE(capture.lines().size(), 5);
    capture.take();
    const qint64 shown = app->canvas->display_copy().cacheKey();
    QVERIFY(get_file(*app, QString()).isEmpty());
    // A refit would arrive through the event loop, so events must run before the empty trace means
    // anything.
    settle();
    QVERIFY(capture.lines().isEmpty());
    QCOMPARE(app->path->name, landscape_);
    QCOMPARE(app->canvas->display_copy().cacheKey(), shown);
}

void TestPreview::resizing_before_any_load_calls_no_refit()
{
    TraceCapture capture;
    auto app = shown_app();
    capture.take();
    app->window->resize(1300, 900);
    // The rest of the window takes 40 pixels of height, so 900 leaves 860. Waiting for the
    // placeholder to reach it proves that the resize was delivered before the test claims that
    // nothing was traced.
    QTRY_COMPARE(app->canvas_temp->height(), 860);
    app->window->resize(900, 600);
    QTRY_COMPARE(app->canvas_temp->height(), 560);
    settle();
    QVERIFY(capture.lines().isEmpty());
    QCOMPARE(app->event_width, 0);
    QVERIFY(!app->canvas->isVisible());
}

// Two loads, then window resizes: each resize gives exactly one refit (the second load did
// not attach a second handler), and the working picture never changes.
void TestPreview::window_resizes_refit_once_and_keep_the_picture()
{
    TraceCapture capture;
    auto app = shown_app();
    get_file(*app, portrait_);
    QTRY_COMPARE(capture.lines().size(), 7);
    get_file(*app, landscape_);
    const QImage loaded = *app->image;
    capture.take();

    // The sizes go up and down, so the picture has to grow again after shrinking.
    for (const QSize window : { QSize(1300, 900), QSize(900, 600), QSize(1080, 768) }) {
        app->window->resize(window);
        QTRY_COMPARE(capture.lines().size(), 4);
        // Four lines end the wait, but a second handler would add four more; they get their chance
        // to appear here, before take() empties the capture for the next size.
        settle();
        const QStringList lines = capture.take();
        QCOMPARE(lines.size(), 4);
        const QSize canvas = app->canvas->size();
        QCOMPARE(lines[0], QStringLiteral("event_size:  %1 %2").arg(canvas.width()).arg(canvas.height()));
        // The size traced is that of the loaded picture, not of the last fitted copy, so repeated
        // resizes do not build up loss.
        QCOMPARE(lines[1], QStringLiteral("image_size:  1600 1200"));
        QCOMPARE(app->canvas->display_copy().size(), QSize(app->image_width, app->image_height));
        QCOMPARE(*app->image, loaded);
    }
    QCOMPARE(app->image->size(), QSize(1600, 1200));
    // Decoding the file afresh guards against a change made before `loaded` was copied.
    QCOMPARE(*app->image, decode_picture(landscape_)->image);
}

// Each row feeds one size report to resize_image and then redraws with get_image. The columns give
// the trace lines, the recorded size and the drawing after the report, then the drawing after the
// redraw.
void TestPreview::refit_edge_cases_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QSize>("report");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QSize>("recorded"); // event size afterwards
    QTest::addColumn<QSize>("shown"); // display copy afterwards
    QTest::addColumn<QPoint>("origin"); // and its top-left corner
    QTest::addColumn<QPoint>("redraw_at"); // top-left corner after a redraw that follows
    QTest::addColumn<QSize>("redrawn");

    // A zero height is turned away before anything is stored, so the recorded size stays 780 x 728
    // and the redraw repeats the old drawing.
    QTest::newRow("height 0: nothing recorded, nothing drawn")
        << "landscape" << QSize(780, 0) << QStringList() << QSize(780, 728) << QSize(780, 585) << QPoint(0, 72)
        << QPoint(0, 72) << QSize(780, 585);
    // Unlike a zero height, a zero width is stored. The fit of 0 x 0 leaves the old 780 x 585 copy
    // in place, and the change shows only when the redraw meets the stored zero width.
    QTest::newRow("width 0: recorded, 0 x 0 stops; a redraw then draws natural size")
        << "landscape" << QSize(0, 728)
        << QStringList { "event_size:  0 728", "image_size:  1600 1200", "image_ratio: 1.3333333333333333",
               "New_size: (0, 0)" }
        << QSize(0, 728) << QSize(780, 585) << QPoint(0, 72) << QPoint(0, 0) << QSize(1600, 1200);
    // The height is 1 / 1.333 = 0.75, cut down to 0, and a drawing with one zero side is skipped
    // by the refit and the redraw alike.
    QTest::newRow("1 x 1: fitted 1 x 0, the drawing stays")
        << "landscape" << QSize(1, 1)
        << QStringList { "event_size:  1 1", "image_size:  1600 1200", "image_ratio: 1.3333333333333333",
               "New_size: (0, 1)" }
        << QSize(1, 1) << QSize(780, 585) << QPoint(0, 72) << QPoint(0, 72) << QSize(780, 585);
    // The square is limited by the height, 728. The refit halves 781 as a whole number: 390 - 364
    // = 26. The redraw keeps the fraction: 390.5 - 364 = 26.5, rounded up to 27.
    QTest::newRow("781 wide: the refit centres at 390, a redraw at 390.5")
        << "square" << QSize(781, 728)
        << QStringList { "event_size:  781 728", "image_size:  1000 1000", "image_ratio: 1.0", "New_size: (728, 728)" }
        << QSize(781, 728) << QSize(728, 728) << QPoint(26, 0) << QPoint(27, 0) << QSize(728, 728);
}

// The refit called as the toolkit would, after the picture was fitted to 780 x 728.
void TestPreview::refit_edge_cases()
{
    QFETCH(QString, picture);
    QFETCH(QSize, report);
    QFETCH(QStringList, lines);
    QFETCH(QSize, recorded);
    QFETCH(QSize, shown);
    QFETCH(QPoint, origin);
    QFETCH(QPoint, redraw_at);
    QFETCH(QSize, redrawn);

    TraceCapture capture;
    auto app = shown_app();
    get_file(*app, picture == QLatin1String("square") ? square_ : landscape_);
    // The first fit has to finish before the report is made, because the rows that expect an
    // unchanged drawing mean the one fitted to 780 x 728.
    QTRY_COMPARE(capture.lines().size(), 7);
    capture.take();
    const QImage loaded = *app->image;

    // The call changes no widget size, so no event is needed and the trace is complete when it
    // returns.
    app->resize_image(report.width(), report.height());
    QCOMPARE(capture.take(), lines);
    QCOMPARE(QSize(app->event_width, app->event_height), recorded);
    QCOMPARE(app->canvas->display_copy().size(), shown);
    QCOMPARE(app->canvas->image_origin(), origin);

    // The redraw works from the recorded size and not from the widget, which is still 780 wide;
    // otherwise the 781 row could not move to 27.
    app->get_image();
    QVERIFY(capture.lines().isEmpty()); // the redraw writes no trace lines
    QCOMPARE(app->canvas->display_copy().size(), redrawn);
    QCOMPARE(app->canvas->image_origin(), redraw_at);
    QCOMPARE(*app->image, loaded);

    // The next refit to a usable canvas draws normally again.
    app->resize_image(780, 728);
    QCOMPARE(capture.take().size(), 4);
    QCOMPARE(app->canvas->display_copy().size(), QSize(app->image_width, app->image_height));
    // Without this, the size comparison above would also hold for two empty sizes.
    QVERIFY(app->image_width > 0 && app->image_height > 0);
}

// The test needs a full QApplication because it creates widgets.
QTEST_MAIN(TestPreview)
#include "test_preview.moc"
