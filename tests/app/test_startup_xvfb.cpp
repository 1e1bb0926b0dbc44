// The real quillora binary in a real X window: its start-up output, what the window shows,
// and its exit status when the window is closed; and its refusal to start without a display.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Runs the built program as a child process and watches it from outside, its text through QProcess
// and its window through a separate X connection. In the first test each step feeds the next: the
// start-up lines, then the window found by title, whose rectangle says where to grab the screen
// and whose id receives the close request, then the exit status and the complete output. The
// second test takes the display variables out of the child's environment and expects a single
// error line.
const QString kBinary = QStringLiteral(QUILLORA_BINARY_DIR "/app/quillora");
// Compared as a whole list, so text, order and number of lines all count; the first two literals
// join into one line.
const QStringList kStartLines {
    "{'Arial': 'arial', 'Impact': 'impact', 'Times New Roman': 'times', 'Lucida Sans': 'l_10646', "
    "'Courier New': 'cour'}",
    "arial",
};

// A connection of our own to the X server, to find and close the program's window.
class XConnection {
public:
    // A null name means the display in DISPLAY, which the child inherits too. A failed connect
    // still returns an object, so failure shows only in ok().
    XConnection()
        : connection_(xcb_connect(nullptr, nullptr))
    {
    }
    ~XConnection() { xcb_disconnect(connection_); }
    [[nodiscard]] bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    xcb_atom_t atom(const char* name)
    {
        // The 0 lets the server create an unknown name, so XCB_ATOM_NONE comes back only when
        // there is no reply.
        auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    QString title(xcb_window_t window)
    {
        // The length is counted in 4-byte units, so up to 1024 bytes of title are read. The value
        // has no terminating zero, hence the explicit length below.
        auto cookie = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        QString result;
        if (reply)
            result = QString::fromUtf8(
                static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return result;
    }

    struct Found {
        xcb_window_t window = 0;
        QRect frame;
    };

    // A mapped top-level window with this title, and its rectangle on the root.
    std::optional<Found> find(const QString& wanted)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_query_tree_reply_t* tree
            = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen->root), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<Found> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        // Only direct children of the root are searched. A window may vanish between two requests;
        // its null reply then skips it, and the caller's retry looks again.
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable || title(children[i]) != wanted)
                continue;
            xcb_get_geometry_reply_t* geometry
                = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, children[i]), nullptr);
            if (geometry)
                found = Found { children[i], QRect(geometry->x, geometry->y, geometry->width, geometry->height) };
            std::free(geometry);
        }
        std::free(tree);
        return found;
    }

    // Asks the window to close, as a window manager's close button does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        // Format 32 selects the data32 fields filled below. The program is asked to close itself,
        // so its normal exit path runs.
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // Requests wait in a local buffer; unflushed, this one might never leave while the test
        // blocks on the program's exit.
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
};

bool all_black(const QImage& image, const QRect& area)
{
    // Every third pixel each way is enough for a large area: 780x728 takes 260 x 243 samples. The
    // mask drops the alpha byte, and bottom() and right() are inclusive.
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3)
            if ((image.pixel(x, y) & 0xffffff) != 0)
                return false;
    return true;
}

int non_black(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (image.pixel(x, y) & 0xffffff) != 0;
    return count;
}

QStringList lines_of(const QByteArray& output)
{
    QString text = QString::fromUtf8(output);
    // Without this "a\nb\n" would split into three entries, the last one empty.
    if (text.endsWith('\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList {} : text.split('\n');
}

} // namespace

class TestStartupXvfb : public QObject {
    Q_OBJECT
private slots:
    void window_shows_panel_and_black_preview_and_closes_with_status_0();
    void no_display_fails_with_one_line();
};

void TestStartupXvfb::window_shows_panel_and_black_preview_and_closes_with_status_0()
{
    XConnection x;
    QVERIFY(x.ok());
    QProcess program;
    program.start(kBinary, {});
    QVERIFY(program.waitForStarted());
    QByteArray output;
    // The condition is evaluated repeatedly and each read returns only new bytes, so they are
    // appended.
    QTRY_VERIFY_WITH_TIMEOUT((output += program.readAllStandardOutput(), lines_of(output).size() >= 2), 10000);
    QCOMPARE(lines_of(output), kStartLines);

    std::optional<XConnection::Found> window;
    QTRY_VERIFY_WITH_TIMEOUT((window = x.find(QStringLiteral("Watermarking App"))).has_value(), 10000);
    const QRect frame = window->frame;
    QCOMPARE(frame.size(), QSize(1080, 768));

    // The preview area is black and the settings panel shows its widgets.
    const QRect preview(280, 20, 780, 728);
    // Relative to the window: 20 + 260 = 280, where the preview begins, and 280 + 780 leaves a
    // margin of 20 from 1080.
    const QRect panel(20, 20, 260, 728);
    QImage shot;
    // Window 0 is the whole screen, so the frame's root coordinates apply. It is retried because a
    // window can be mapped before it is painted.
    QTRY_VERIFY_WITH_TIMEOUT((shot = QGuiApplication::primaryScreen()
                                         ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                         .toImage(),
                                 all_black(shot, preview) && non_black(shot, panel) > 1000),
        10000);
    QVERIFY(!all_black(shot, QRect(0, 0, 20, 768))); // the margin is the window's, not the canvas's

    x.close(window->window);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    output += program.readAllStandardOutput();
    QCOMPARE(lines_of(output), kStartLines); // nothing after the start-up lines
}

void TestStartupXvfb::no_display_fails_with_one_line()
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform named here, such as offscreen, could let the program start without a display.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(kBinary, {});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit); // no abort, no core dump
    QVERIFY(program.exitCode() != 0);
    QCOMPARE(program.readAllStandardOutput(), QByteArray()); // no trace line
    const QStringList errors = lines_of(program.readAllStandardError());
    // A failed QCOMPARE leaves the function, so first() below is not reached with an empty list.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith("quillora: cannot open the window"), qPrintable(errors.first()));
}

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    TestStartupXvfb test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup_xvfb.moc"
