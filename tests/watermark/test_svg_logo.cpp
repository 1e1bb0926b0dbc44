// SVG logos from hostile hands: text the renderer cannot draw without a window system, other
// files reached through references, entity bombs, styles, and drawings too heavy to draw.

#include "picture/decode_errors.h"
#include "watermark/logo.h"
#include "watermark/svg_logo_check.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace quillora;

namespace {

// Builds small SVG documents in memory and checks how Logo treats them, without reading any file
// itself. The helpers wrap a body in a root whose viewBox is 40 by 20, make data URIs and long
// repeats, and look for visible pixels in the result. Two data-driven tests feed their rows to
// Logo::from_bytes: one expects a refusal with a given reason, the other a logo that render then
// draws. A last test passes loading and expects the refusal from render, because the work there
// depends on the size asked for.
QByteArray svg(const QByteArray& body, const QByteArray& prologue = {})
{
    return prologue
        + "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
          "viewBox='0 0 40 20'>"
        + body + "</svg>";
}

// Encodes a solid red picture of the given size as PNG and returns it as a data URI. Base64 uses
// no quote characters, so the result can stand inside a single-quoted attribute as it is.
QByteArray png_data_uri(QSize size)
{
    QImage picture(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory. The opaque red also makes sure a logo showing this
    // picture has visible pixels.
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    // QImage::save needs the device open for writing; the buffer then writes straight into png.
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return "data:image/png;base64," + png.toBase64();
}

// Joins the given number of copies of the piece; zero gives an empty array.
QByteArray repeated(const QByteArray& piece, int times)
{
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Ten groups, each using the one before ten times: 10^9 rectangles from a few hundred bytes.
QByteArray use_bomb()
{
    QByteArray defs = "<defs><rect id='g0' width='1' height='1'/>";
    // Group g1 uses the rectangle g0 ten times, g2 uses g1 ten times, and so on, so g9 stands for
    // 10^9 rectangles. The file itself holds only about a hundred elements, so a plain count of
    // its elements stays far below the limit; the uses have to be followed to see the size.
    for (int level = 1; level <= 9; ++level) {
        defs += "<g id='g" + QByteArray::number(level) + "'>";
        for (int i = 0; i < 10; ++i)
            defs += "<use xlink:href='#g" + QByteArray::number(level - 1) + "'/>";
        defs += "</g>";
    }
    return svg(defs + "</defs><use xlink:href='#g9'/>");
}

// True as soon as one pixel has any alpha; a fully transparent or empty image gives false. It
// tells a real drawing from a render that succeeded but left the canvas blank.
bool draws_something(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a slot from the slot of the same
// name ending in _data.
class TestSvgLogo : public QObject {
    Q_OBJECT

private slots:
    void refused_with_the_reason_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // The %1 is filled per row with the element name or the reference the message must quote.
        const QString text = "it holds text (a <%1> element), which a logo does not draw";
        const QString other = "it refers to another file (\"%1\"), and a logo draws only what its own file holds";
        QTest::newRow("text") << svg("<text x='0' y='10'>Ana</text>") << text.arg("text");
        // The reason names the element without its prefix, so a prefix bound to the SVG namespace
        // does not hide the text.
        QTest::newRow("text with a prefix")
            << svg("<svg:text xmlns:svg='http://www.w3.org/2000/svg'>A</svg:text>") << text.arg("text");
        QTest::newRow("text area") << svg("<textArea>A</textArea>") << text.arg("textArea");
        // The reason quotes the reference as written, so the outcome expected here does not depend
        // on whether the path exists on the test machine.
        QTest::newRow("image by absolute path")
            << svg("<image width='10' height='10' xlink:href='/etc/hostname'/>") << other.arg("/etc/hostname");
        QTest::newRow("image by relative path leaving the folder")
            << svg("<image width='10' height='10' href='../secret.png'/>") << other.arg("../secret.png");
        QTest::newRow("image by file URL")
            << svg("<image width='10' height='10' href='file:///tmp/a.png'/>") << other.arg("file:///tmp/a.png");
        QTest::newRow("image from the network")
            << svg("<image width='10' height='10' href='http://x/a.png'/>") << other.arg("http://x/a.png");
        // The inner drawing holds text, yet the reason expected is the one about the image's
        // format, not the one about text.
        QTest::newRow("image holding another drawing") << svg(
            "<image width='10' height='10' href='data:image/svg+xml;base64," + svg("<text>A</text>").toBase64()
            + "'/>") << "it holds an <image> that is no PNG, JPEG, WebP, GIF or BMP picture";
        QTest::newRow("use of another file") << svg("<use xlink:href='other.svg#a'/>") << other.arg("other.svg#a");
        QTest::newRow("paint from another file")
            << svg("<rect width='4' height='4' fill='url(other.svg#g)'/>") << other.arg("other.svg#g");
        // The reason quotes all that stands between the parentheses, with its spaces and quotes.
        QTest::newRow("paint from another file, in a style attribute")
            << svg("<rect width='4' height='4' style='fill: url( \"/tmp/x.svg#g\" )'/>")
            << other.arg(" \"/tmp/x.svg#g\" ");
        QTest::newRow("style importing a file")
            << svg("<style>@import url(/tmp/a.css);</style>") << "its style imports another file (@import)";
        QTest::newRow("style painting from a file")
            << svg("<style>rect { fill: url(a.svg#g) }</style>") << other.arg("a.svg#g");
        // Each rule is 19 bytes with its line break, so 4000 of them make 76,000 bytes, over the
        // 65,536 of 64 KiB.
        QTest::newRow("styles too large") << svg("<style>" + repeated("rect { fill: red }\n", 4000) + "</style>")
                                          << "its styles are larger than 64 KiB";
        // The body is a text element, but the declaration must be the reason given. Expanded, lol3
        // would be 10 × 10 × 10 copies of the three letters.
        QTest::newRow("entity bomb") << svg("<text>&lol3;</text>",
            "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY lol 'lol'>"
            "<!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
            "<!ENTITY lol2 '&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;'>"
            "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'>]>")
                                     << "it declares XML entities, which a logo may not";
        QTest::newRow("external entity") << svg(
            "<desc>&x;</desc>", "<!DOCTYPE svg [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>")
                                         << "it declares XML entities";
        QTest::newRow("filter") << svg("<filter id='f'><feGaussianBlur stdDeviation='90'/></filter>"
                                       "<rect width='4' height='4' filter='url(#f)'/>")
                                << "it uses a filter (a <filter> element), which a logo does not draw";
        // The root element counts too, so kMaxSvgElements rectangles inside it are one element too
        // many.
        QTest::newRow("too many elements")
            << svg(repeated("<rect width='1' height='1'/>", int(kMaxSvgElements))) << "it has more than 20000 elements";
        QTest::newRow("use repeating a billion") << use_bomb() << "it draws more than 20000 elements";
        QTest::newRow("use in a loop") << svg(
            "<g id='a'><use xlink:href='#b'/></g><g id='b'><use xlink:href='#a'/></g>")
                                       << "a reference in it leads back to itself";
        // Gradients refer to each other by inheriting, not by drawing, so this loop takes another
        // route than the one of use elements and must end in the same reason.
        QTest::newRow("gradients in a loop")
            << svg("<linearGradient id='a' xlink:href='#b'/><linearGradient id='b' xlink:href='#a'/>"
                   "<rect width='4' height='4' fill='url(#a)'/>")
            << "a reference in it leads back to itself";
        // The 70 groups stand between the root and the rectangle, which makes 72 levels.
        QTest::newRow("nested too deep") << svg(repeated("<g>", 70) + "<rect width='1' height='1'/>"
            + repeated("</g>", 70)) << "its elements are nested more than 64 deep";
    }
    void refused_with_the_reason()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const auto logo = Logo::from_bytes(bytes);
        QVERIFY(!logo);
        // Only a part of the message is compared, so a row may give just the piece that matters.
        // The check above has already left the function if a logo was made, so error() is read
        // only when there is one.
        QVERIFY2(QString::fromStdString(logo.error()).contains(reason), logo.error().c_str());
    }

    // What logos really hold still draws.
    void drawn_as_before_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a shape") << svg("<rect width='40' height='20' fill='#c00'/>");
        QTest::newRow("a picture held as data")
            << svg("<image width='40' height='20' xlink:href='" + png_data_uri(QSize(8, 4)) + "'/>");
        // One use has xlink:href and the other the plain href, so both spellings must reach the
        // circle.
        QTest::newRow("a symbol used twice")
            << svg("<defs><circle id='c' cx='5' cy='5' r='5'/></defs><use xlink:href='#c'/><use href='#c' x='20'/>");
        QTest::newRow("a gradient of its own") << svg("<linearGradient id='g'><stop offset='0' stop-color='red'/>"
                                                      "<stop offset='1' stop-color='blue'/></linearGradient>"
                                                      "<rect width='40' height='20' style='fill:url(#g)'/>");
        QTest::newRow("a style of its own")
            << svg("<style>.a { fill: green }</style><rect class='a' width='9' height='9'/>");
        // The doctype names an outside DTD but declares no entity of its own, so it must not be
        // taken for the refused kind.
        QTest::newRow("a doctype without entities") << svg("<rect width='9' height='9'/>",
            "<?xml version='1.0'?><!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
            "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>");
        // XML predefines these entities, so they work without a declaration.
        QTest::newRow("the standard entities") << svg("<desc>a &amp; b &lt; c</desc><rect width='9' height='9'/>");
    }
    void drawn_as_before()
    {
        QFETCH(QByteArray, bytes);
        const auto logo = Logo::from_bytes(bytes);
        // The message argument may be evaluated even when the check passes, so error() is asked
        // for only when there is no logo.
        QVERIFY2(logo, logo ? "" : logo.error().c_str());
        const auto drawn = (*logo)->render(40);
        QVERIFY2(drawn, drawn ? "" : drawn.error().c_str());
        // render takes the height: 40 pixels high gives 80 wide from the 40 by 20 viewBox.
        QCOMPARE(drawn->size(), QSize(80, 40));
        QVERIFY(draws_something(*drawn));
    }

    // Elements drawn times the pixels bounds the time a drawing takes, as the pixel limit does
    // for a picture: a size that passes it is refused, a smaller one of the same logo drawn.
    void drawing_work_is_bounded()
    {
        // With the root this makes 10,000 elements, the number the message below quotes, and it
        // stays under the limit of 20,000 that from_bytes applies.
        const QByteArray many = svg(repeated("<rect width='40' height='20' fill='#0a0'/>", 9999));
        const auto logo = Logo::from_bytes(many);
        QVERIFY2(logo, logo ? "" : logo.error().c_str());
        // A 40 × 20 drawing is 800 pixels, so 10,000 elements come to 8 million; at 2400 × 1200
        // the same product is 28.8 billion.
        const auto small = (*logo)->render(20);
        QVERIFY2(small, small ? "" : small.error().c_str());
        const auto large = (*logo)->render(1200); // 2400 x 1200 pixels, 10,000 times
        QVERIFY(!large);
        QVERIFY2(QString::fromStdString(large.error())
                     .contains("the SVG logo draws 10000 elements, too many to draw at "
                               "2400 \u00d7 1200 pixels"),
            large.error().c_str());
        // A single shape keeps the element count out of the way, so the refusal must come from the
        // pixel limit alone: 40000 × 20000 is 800 megapixels.
        const auto shape = Logo::from_bytes(svg("<rect width='40' height='20'/>"));
        QVERIFY(shape);
        const auto huge = (*shape)->render(20000); // 40000 x 20000
        QVERIFY(!huge);
        QVERIFY2(QString::fromStdString(huge.error()).contains("more than the limit of 200 megapixels"),
            huge.error().c_str());
    }
};

// Starts a QCoreApplication rather than a GUI one, so the tests run without a window system. The
// moc include after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSvgLogo)
#include "test_svg_logo.moc"
