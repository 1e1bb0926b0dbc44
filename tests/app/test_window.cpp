// The main window's layout and the settings handlers, on the offscreen platform.

#include "app/quillora.h"
#include "app/real_slider.h"
#include "picture/preview_canvas.h"
#include "support/shown_app.h"
#include "support/trace_capture.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include <memory>

using quillora::Quillora;
using quillora::testing::shown_app;
using quillora::testing::TraceCapture;

namespace {

// A widget's rectangle in the window's coordinates.
QRect in_window(const QWidget* widget, const Quillora& app)
{
    // The window must be an ancestor of the widget, as mapTo() requires. Layout margins thus show
    // up in the result: a widget at the panel's top left corner gives (20, 20).
    return QRect(widget->mapTo(app.window.get(), QPoint(0, 0)), widget->size());
}

} // namespace

// Each test, and each row of a table, builds its own application object through shown_app(), so a
// changed slider or font does not reach the next one. A slot ending in _data fills the rows for
// the slot of the same name, which Qt Test then runs once per row. Handlers are judged by three
// things together: the stored value, the label's text and the trace lines.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void start_up_traces_two_lines_only();
    void closing_the_window_ends_the_loop();
    void geometry_at_start();
    void geometry_follows_window_width_data();
    void geometry_follows_window_width();
    void taller_window_keeps_panel_items_in_place();
    void vertical_spacing_data();
    void vertical_spacing();
    void equal_widths();
    void start_state();
    void slider_positions_data();
    void slider_positions();
    void slider_keys_land_on_whole_values();
    void slider_mouse_gives_fractional_positions();
    void font_menu_data();
    void font_menu();
    void layout_buttons();
    void entry_feeds_the_text_variable();
};

void TestWindow::start_up_traces_two_lines_only()
{
    // Created before the application, or the lines traced during start-up would be missed. The
    // other tests that create it after shown_app() see only what their own actions trace.
    TraceCapture capture;
    auto app = shown_app();
    QTest::qWait(50); // let any stray start-up output arrive
    QCOMPARE(capture.lines(),
        QStringList({ "{'Arial': 'arial', 'Impact': 'impact', 'Times New Roman': 'times', 'Lucida Sans': 'l_10646', "
                      "'Courier New': 'cour'}",
            "arial" }));
}

void TestWindow::closing_the_window_ends_the_loop()
{
    TraceCapture capture;
    auto app = shown_app();
    // Drops the start-up lines, so the comparison at the end covers the closing alone.
    capture.take();
    // A zero timer fires only once exec() is running, so the close happens inside the loop.
    // Closing before exec() would not show that it ends the loop. The window is the timer's
    // context object, so the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, app->window.get(), [&] { app->window->close(); });
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(capture.lines(), QStringList {});
}

void TestWindow::geometry_at_start()
{
    auto app = shown_app();
    QCOMPARE(app->window->size(), QSize(1080, 768));
    QCOMPARE(app->window->windowTitle(), QStringLiteral("Watermarking App"));
    // The margins are 20 on every side: 768 - 40 = 728 high, and the panel's 20 + 260 = 280 is the
    // preview's left edge, with no gap between the two.
    QCOMPARE(in_window(app->settings_frame, *app), QRect(20, 20, 260, 728));
    QCOMPARE(in_window(app->canvas_temp, *app), QRect(280, 20, 780, 728));
    QVERIFY(!app->canvas->isVisible());
}

void TestWindow::geometry_follows_window_width_data()
{
    QTest::addColumn<int>("window_width");
    QTest::addColumn<int>("panel_width");
    QTest::addColumn<int>("preview_width");
    // The width less the two margins of 20 is shared 1 to 3. For 1080 that is 1040, giving 260 and
    // 780; for 440 it is 400, giving 100 and 300. All three widths divide evenly by four, so no
    // row depends on how a remainder is rounded.
    QTest::newRow("start") << 1080 << 260 << 780;
    QTest::newRow("wider") << 1480 << 360 << 1080;
    QTest::newRow("narrow") << 440 << 100 << 300;
}

void TestWindow::geometry_follows_window_width()
{
    QFETCH(int, window_width);
    QFETCH(int, panel_width);
    QFETCH(int, preview_width);
    auto app = shown_app();
    app->window->resize(window_width, 768);
    // The new layout may come only with later events, so this waits for it. Once the panel has its
    // new width the preview is compared directly.
    QTRY_COMPARE(app->settings_frame->width(), panel_width);
    QCOMPARE(app->canvas_temp->width(), preview_width);
    QCOMPARE(in_window(app->canvas_temp, *app).left(), 20 + panel_width);
    // The panel's items stay centred and none is stretched beyond its natural width.
    for (QWidget* item : { static_cast<QWidget*>(app->get_file_btn), static_cast<QWidget*>(app->w_m_confirm) }) {
        const QRect r = in_window(item, *app);
        // The gap left of the item against the gap right of it, both inside the panel. right() is
        // the last pixel inside the item, hence the extra 1. One pixel of difference is allowed
        // because an odd remainder cannot be halved: 101 wide in a panel of 260 leaves 159, split
        // as 79 and 80.
        QVERIFY(qAbs((r.left() - 20) - (20 + panel_width - r.right() - 1)) <= 1);
        // The size hint is the natural width; the panel's width takes over when it is smaller,
        // which can matter in the row with a panel of 100.
        QCOMPARE(item->width(), qMin(item->sizeHint().width(), panel_width));
    }
}

void TestWindow::taller_window_keeps_panel_items_in_place()
{
    auto app = shown_app();
    const QRect save_before = in_window(app->save_btn, *app);
    app->window->resize(1080, 968);
    // Waiting for the preview to reach 968 - 40 = 928 shows that the new layout has run. Without
    // it the next line could compare the old layout with itself and pass.
    QTRY_COMPARE(app->canvas_temp->height(), 928);
    QCOMPARE(in_window(app->save_btn, *app), save_before);
}

void TestWindow::vertical_spacing_data()
{
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<int>("space");
    // The rows go down the panel pair by pair, the lower widget of one being the upper of the
    // next, so a wrong gap is reported at its own place and not as a shift of everything below. An
    // empty upper name stands for the panel's top edge.
    QTest::newRow("top and welcome") << ""
                                     << "label" << 20;
    QTest::newRow("welcome and Get File") << "label"
                                          << "get_file_btn" << 20;
    QTest::newRow("Get File and caption") << "get_file_btn"
                                          << "w_m_label" << 20;
    QTest::newRow("caption and entry") << "w_m_label"
                                       << "w_m_entry" << 0;
    QTest::newRow("entry and font menu") << "w_m_entry"
                                         << "font_menu" << 40;
    QTest::newRow("font menu and size label") << "font_menu"
                                              << "font_label" << 10;
    QTest::newRow("size label and slider") << "font_label"
                                           << "font_scale" << 10;
    QTest::newRow("size slider and rotation label") << "font_scale"
                                                    << "rotation_label" << 30;
    QTest::newRow("rotation label and slider") << "rotation_label"
                                               << "rotation_scale" << 10;
    QTest::newRow("rotation slider and transparency label") << "rotation_scale"
                                                            << "transparency_label" << 25;
    QTest::newRow("transparency label and slider") << "transparency_label"
                                                   << "transparency_scale" << 5;
    QTest::newRow("transparency slider and repeating") << "transparency_scale"
                                                       << "watermark_repeat" << 20;
    QTest::newRow("repeating and single") << "watermark_repeat"
                                          << "watermark_single" << 0;
    QTest::newRow("single and confirm") << "watermark_single"
                                        << "w_m_confirm" << 10;
    QTest::newRow("confirm and save") << "w_m_confirm"
                                      << "save_btn" << 10;
}

void TestWindow::vertical_spacing()
{
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(int, space);
    auto app = shown_app();
    // The keys are the names used in the rows. at() below throws on a name that is not here, so a
    // mistyped row cannot pass unnoticed.
    const std::map<QString, QWidget*> widgets {
        { "label", app->label },
        { "get_file_btn", app->get_file_btn },
        { "w_m_label", app->w_m_label },
        { "w_m_entry", app->w_m_entry },
        { "font_menu", app->font_menu },
        { "font_label", app->font_label },
        { "font_scale", app->font_scale },
        { "rotation_label", app->rotation_label },
        { "rotation_scale", app->rotation_scale },
        { "transparency_label", app->transparency_label },
        { "transparency_scale", app->transparency_scale },
        { "watermark_repeat", app->watermark_repeat },
        { "watermark_single", app->watermark_single },
        { "w_m_confirm", app->w_m_confirm },
        { "save_btn", app->save_btn },
    };
    const int lower_top = in_window(widgets.at(lower), *app).top();
    // bottom() is the last pixel row inside the widget, so 1 is added to get the first row below
    // it; widgets that touch then have a space of 0. A widget at top 40 and 17 high has bottom()
    // 56, and a lower one at 77 gives 77 - 57 = 20. The panel's own top needs no such step.
    const int upper_bottom = upper.isEmpty() ? in_window(app->settings_frame, *app).top()
                                             : in_window(widgets.at(upper), *app).bottom() + 1;
    QCOMPARE(lower_top - upper_bottom, space);
}

void TestWindow::equal_widths()
{
    auto app = shown_app();
    QCOMPARE(app->get_file_btn->width(), app->w_m_confirm->width());
    // Both comparisons are made against the same button, which makes all three widths equal.
    QCOMPARE(app->get_file_btn->width(), app->save_btn->width());
    QCOMPARE(app->w_m_label->width(), app->w_m_entry->width());
    QCOMPARE(in_window(app->w_m_label, *app).left(), in_window(app->w_m_entry, *app).left());
    QVERIFY(app->w_m_label->alignment() & Qt::AlignLeft);
}

void TestWindow::start_state()
{
    auto app = shown_app();
    QCOMPARE(app->selected_font, std::string("arial"));
    QCOMPARE(app->font_size, 40);
    QCOMPARE(app->rotation, 45);
    QCOMPARE(app->transparency, 128);
    QVERIFY(app->repeating);
    QCOMPARE(app->font_menu->currentText(), QStringLiteral("Arial"));
    QCOMPARE(app->option_var, QStringLiteral("Arial"));
    QCOMPARE(app->font_label->text(), QStringLiteral("Font Size: 40"));
    QCOMPARE(app->rotation_label->text(), QStringLiteral("Rotation: 45"));
    QCOMPARE(app->transparency_label->text(), QStringLiteral("Transparency: 128"));
    QCOMPARE(app->font_scale->position(), 40.0);
    QCOMPARE(app->rotation_scale->position(), 45.0);
    QCOMPARE(app->transparency_scale->position(), 128.0);
    QVERIFY(app->watermark_repeat->isChecked());
    // 0 goes with the repeating layout and 1 with the single one, as layout_buttons() checks by
    // clicking.
    QCOMPARE(app->type_variable, 0);
    QVERIFY(app->w_m_entry->text().isEmpty());
    QVERIFY(!app->image.has_value());
    QVERIFY(!app->path.has_value());
    QStringList items;
    for (int i = 0; i < app->font_menu->count(); ++i)
        items << app->font_menu->itemText(i);
    // The order matters as well as the names, since font_menu_data() picks the entries by index.
    QCOMPARE(items, QStringList({ "Arial", "Impact", "Times New Roman", "Lucida Sans", "Courier New" }));
}

void TestWindow::slider_positions_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("stored");
    // Halves go to the even neighbour: 44.5 gives 44 and 45.5 gives 46. Rounding halves up would
    // fail the first of these, and cutting off the fraction would fail the second.
    QTest::newRow("rotation 44.5 to even 44") << "rotation" << 44.5 << 44;
    QTest::newRow("rotation 45.5 to even 46") << "rotation" << 45.5 << 46;
    QTest::newRow("rotation 44.49 down") << "rotation" << 44.49 << 44;
    QTest::newRow("rotation low end") << "rotation" << 0.0 << 0;
    QTest::newRow("rotation high end") << "rotation" << 180.0 << 180;
    // 127.5 and 128.5 both give 128, the even number between them.
    QTest::newRow("transparency 127.5 to 128") << "transparency" << 127.5 << 128;
    QTest::newRow("transparency 128.5 to 128") << "transparency" << 128.5 << 128;
    QTest::newRow("transparency low end") << "transparency" << 0.0 << 0;
    QTest::newRow("transparency high end") << "transparency" << 255.0 << 255;
    QTest::newRow("size 199.5 to 200") << "size" << 199.5 << 200;
    QTest::newRow("size 20.5 to 20") << "size" << 20.5 << 20;
    // The size range starts at 20, not at 0 as the other two do.
    QTest::newRow("size low end") << "size" << 20.0 << 20;
    QTest::newRow("size high end") << "size" << 200.0 << 200;
}

void TestWindow::slider_positions()
{
    QFETCH(QString, slider);
    QFETCH(double, position);
    QFETCH(int, stored);
    auto app = shown_app();
    TraceCapture capture;
    if (slider == "rotation") {
        // The handler has to run within move_to(), because the value, label and trace are checked
        // straight after it with no event loop between.
        app->rotation_scale->move_to(position);
        QCOMPARE(app->rotation, stored);
        QCOMPARE(app->rotation_label->text(), QStringLiteral("Rotation: %1").arg(stored));
        // Exactly one line for one move. Of the three sliders only rotation traces; the other
        // branches expect an empty list.
        QCOMPARE(capture.lines(), QStringList { QStringLiteral("rotation: %1").arg(stored) });
    } else if (slider == "transparency") {
        app->transparency_scale->move_to(position);
        QCOMPARE(app->transparency, stored);
        QCOMPARE(app->transparency_label->text(), QStringLiteral("Transparency: %1").arg(stored));
        QCOMPARE(capture.lines(), QStringList {});
    } else {
        app->font_scale->move_to(position);
        QCOMPARE(app->font_size, stored);
        QCOMPARE(app->font_label->text(), QStringLiteral("Font Size: %1").arg(stored));
        QCOMPARE(capture.lines(), QStringList {});
    }
    // Nothing else changes.
    QVERIFY(!app->image.has_value());
}

void TestWindow::slider_keys_land_on_whole_values()
{
    auto app = shown_app();
    // Starting between whole values shows that a key goes to the next whole one: Right takes 44.5
    // to 45, not to 45.5, and a second press gives 46.
    app->rotation_scale->move_to(44.5);
    app->rotation_scale->setFocus();
    QTest::keyClick(app->rotation_scale, Qt::Key_Right);
    QCOMPARE(app->rotation_scale->position(), 45.0);
    QTest::keyClick(app->rotation_scale, Qt::Key_Right);
    QCOMPARE(app->rotation, 46);
    // A page key moves by 10, so 46 becomes 56.
    QTest::keyClick(app->rotation_scale, Qt::Key_PageUp);
    QCOMPARE(app->rotation, 56);
    // The same rule downwards: Left takes 30.25 to 30, not to 29.25, and PageDown then gives 20.
    app->rotation_scale->move_to(30.25);
    QTest::keyClick(app->rotation_scale, Qt::Key_Left);
    QCOMPARE(app->rotation_scale->position(), 30.0);
    QTest::keyClick(app->rotation_scale, Qt::Key_PageDown);
    QCOMPARE(app->rotation_scale->position(), 20.0);
    // 3 - 10 would be below the range, so the position is held at 0.
    app->rotation_scale->move_to(3.0);
    QTest::keyClick(app->rotation_scale, Qt::Key_PageDown);
    QCOMPARE(app->rotation, 0); // stops at the range's end
}

void TestWindow::slider_mouse_gives_fractional_positions()
{
    auto app = shown_app();
    quillora::RealSlider* slider = app->rotation_scale;
    TraceCapture capture;
    const auto press_at = [&](int x) {
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
        return slider->position();
    };
    // Clicking the track jumps towards the point clicked, landing between whole values too.
    QList<double> seen;
    // Clicks at many points, as a single one could happen to land on a whole value. The sweep
    // starts a fifth of the way in and stops short of the right edge.
    for (int x = slider->width() / 5; x < slider->width() - 2; x += 3)
        seen << press_at(x);
    QVERIFY(std::any_of(seen.begin(), seen.end(), [](double p) { return p != std::floor(p); }));
    QVERIFY(seen.last() > seen.first());
    // nearbyint() in the default rounding mode sends halves to the even neighbour, the rule that
    // slider_positions() checks with fixed numbers.
    QCOMPARE(app->rotation, static_cast<int>(std::nearbyint(slider->position())));
    QCOMPARE(app->rotation_label->text(), QStringLiteral("Rotation: %1").arg(app->rotation));
    QCOMPARE(capture.lines().last(), QStringLiteral("rotation: %1").arg(app->rotation));

    // Dragging the handle moves it with the pointer.
    press_at(slider->width() / 2);
    // Read after that click, so the final comparison measures the drag alone.
    const double before = slider->position();
    const QPoint start(slider->width() / 2, slider->height() / 2);
    const QPoint end = start - QPoint(slider->width() / 4, 0);
    QMouseEvent press(QEvent::MouseButtonPress, start, slider->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(slider, &press);
    // A move has no button of its own, but the held left button must be among the pressed ones for
    // it to count as a drag. The release, in turn, names the left button and has none still
    // pressed.
    QMouseEvent move(QEvent::MouseMove, end, slider->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(slider, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, end, slider->mapToGlobal(end), Qt::LeftButton, {}, {});
    QApplication::sendEvent(slider, &release);
    QVERIFY(slider->position() < before);
    QCOMPARE(app->rotation, static_cast<int>(std::nearbyint(slider->position())));
}

void TestWindow::font_menu_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("stem");
    // The entry already shown at the start, so choosing it changes no index, yet the handler is
    // still expected to run.
    QTest::newRow("Arial again") << 0 << "arial";
    QTest::newRow("Impact") << 1 << "impact";
    QTest::newRow("Times New Roman") << 2 << "times";
    QTest::newRow("Lucida Sans") << 3 << "l_10646";
    QTest::newRow("Courier New") << 4 << "cour";
}

void TestWindow::font_menu()
{
    QFETCH(int, index);
    QFETCH(QString, stem);
    auto app = shown_app();
    TraceCapture capture;
    for (int pick = 0; pick < 2; ++pick) { // picking the shown name again repeats the call
        app->font_menu->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the
        // test emits it. The two trace lines expected for two picks also show that the index
        // change alone does not run the handler.
        emit app->font_menu->activated(index);
    }
    QCOMPARE(QString::fromStdString(app->selected_font), stem);
    QCOMPARE(app->option_var, app->font_menu->itemText(index));
    QCOMPARE(capture.lines(), QStringList({ "font value: " + stem, "font value: " + stem }));
}

void TestWindow::layout_buttons()
{
    auto app = shown_app();
    TraceCapture capture;
    QTest::mouseClick(app->watermark_single, Qt::LeftButton);
    QVERIFY(!app->repeating);
    QCOMPARE(app->type_variable, 1);
    // Clicking the chosen button again must not switch it off, but it does run the handler, which
    // is why each value appears twice in the expected trace.
    QTest::mouseClick(app->watermark_single, Qt::LeftButton);
    QVERIFY(!app->repeating);
    QTest::mouseClick(app->watermark_repeat, Qt::LeftButton);
    QVERIFY(app->repeating);
    QTest::mouseClick(app->watermark_repeat, Qt::LeftButton);
    QVERIFY(app->repeating);
    QCOMPARE(capture.lines(), QStringList({ "1", "1", "0", "0" }));
}

void TestWindow::entry_feeds_the_text_variable()
{
    auto app = shown_app();
    TraceCapture capture;
    // The variable follows the typing itself; no button is pressed and no Return is sent.
    QTest::keyClicks(app->w_m_entry, QStringLiteral("SAMPLE"));
    QCOMPARE(app->w_m_var, QStringLiteral("SAMPLE"));
    app->w_m_entry->clear();
    // A null QString equals an empty one in this comparison, so either would pass.
    QCOMPARE(app->w_m_var, QString());
    QCOMPARE(capture.lines(), QStringList {});
}

// Creates the QApplication before the tests run; the widgets and QApplication::exec() need it.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
