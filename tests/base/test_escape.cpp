// What a printed name may hold: every control and every byte outside UTF-8 comes out escaped.

#include "base/escape.h"

#include <QTest>

using quillora::escape_for_terminal;
using quillora::json_string;

namespace {

// Reads a JSON string literal back as surrogateescape does: \udcXX is the byte XX.
QByteArray bytes_of_json(const QByteArray& literal)
{
    // The loop runs from 1 to the last character but one, which leaves out the quotes around the
    // literal.
    QByteArray out;
    for (qsizetype at = 1; at + 1 < literal.size(); ++at) {
        if (literal[at] != '\\') {
            out += literal[at];
            continue;
        }
        // The character after the backslash is consumed here, so an escaped quote or backslash is
        // not looked at a second time.
        const char kind = literal[++at];
        if (kind != 'u') {
            out += kind;
            continue;
        }
        const QByteArray hex = literal.mid(at + 1, 4);
        // Steps over the four digits; the loop's own increment then moves past the last of them.
        at += 4;
        const int value = hex.toInt(nullptr, 16);
        out += char(value >= 0xdc80 ? value - 0xdc00 : value);
    }
    return out;
}

} // namespace

// Two printers of untrusted names are checked, `escape_for_terminal` and `json_string`. Tables fix
// the exact text for chosen inputs, then loops over all 65536 byte pairs check what must hold for
// any input: valid UTF-8, no line break and, for JSON, no byte lost.
class TestEscape : public QObject {
    Q_OBJECT
private slots:
    void escapes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain ASCII kept") << QByteArray("in/a photo.jpg") << QByteArray("in/a photo.jpg");
        // Well-formed sequences of two, three and four bytes pass through unchanged.
        QTest::newRow("UTF-8 kept") << QByteArray("caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb7.jpg")
                                    << QByteArray("caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb7.jpg");
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9.jpg") << QByteArray("caf\\xe9.jpg");
        // Unescaped, this name would clear the screen, set the window title and start a new line
        // that looks like the tool's own output.
        QTest::newRow("terminal escapes and a forged line")
            << QByteArray("x\x1b[2J\x1b]0;t\a\nquillora-batch: 99 written")
            << QByteArray("x\\e[2J\\e]0;t\\a\\nquillora-batch: 99 written");
        QTest::newRow("named C escapes") << QByteArray("\b\t\v\f\r") << QByteArray("\\b\\t\\v\\f\\r");
        QTest::newRow("other C0 and DEL in hex") << QByteArray("\x01\x1f\x7f", 3) << QByteArray("\\x01\\x1f\\x7f");
        // The length is given because a QByteArray built from a bare pointer would stop at the
        // NUL.
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
        // If a lone backslash were kept, a file really named `a\e.jpg` would print just like one
        // holding an ESC byte.
        QTest::newRow("backslash doubled, so escapes cannot be forged")
            << QByteArray("a\\e.jpg") << QByteArray("a\\\\e.jpg");
        // U+009B is valid UTF-8, yet a terminal may act on it as ESC [, so both of its bytes are
        // escaped. The literal is split because `\x9b2` would be read as one longer hex escape.
        QTest::newRow("C1 control as UTF-8 (CSI)") << QByteArray("\xc2\x9b"
                                                                 "2J")
                                                   << QByteArray("\\xc2\\x9b"
                                                                 "2J");
        QTest::newRow("C1 control as a raw byte") << QByteArray("\x9b"
                                                                "2J")
                                                  << QByteArray("\\x9b"
                                                                "2J");
        // C1 ends at U+009F, so U+00A0 is the first code point after it that is kept.
        QTest::newRow("no-break space after C1 kept") << QByteArray("\xc2\xa0") << QByteArray("\xc2\xa0");
        // `c0 af` spells "/" in two bytes where one is enough. UTF-8 forbids such forms, so each
        // byte is escaped.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xc0\\xaf");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xed\\xa0\\x80");
        // These bytes would decode to U+110000, one past the last code point.
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray("\\xf4\\x90\\x80\\x80");
        QTest::newRow("sequence cut short at the end") << QByteArray("a\xe2\x80") << QByteArray("a\\xe2\\x80");
        // The broken lead byte is escaped alone; the "z" after it must not be swallowed as part of
        // the sequence.
        QTest::newRow("lead byte then ASCII") << QByteArray("\xe2z") << QByteArray("\\xe2z");
    }
    void escapes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, shown);
        const std::string out = escape_for_terminal(std::string_view(bytes.constData(), bytes.size()));
        QCOMPARE(QByteArray::fromStdString(out), shown);
    }

    void json_strings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("UTF-8 kept") << QByteArray("caf\xc3\xa9.jpg") << QByteArray("\"caf\xc3\xa9.jpg\"");
        QTest::newRow("Latin-1 byte as a lone surrogate")
            << QByteArray("caf\xe9.jpg") << QByteArray("\"caf\\udce9.jpg\"");
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("controls as \\u00XX") << QByteArray("a\nb\x1b\x7f") << QByteArray("\"a\\u000ab\\u001b\\u007f\"");
        QTest::newRow("a cut sequence byte by byte") << QByteArray("\xe2\x80") << QByteArray("\"\\udce2\\udc80\"");
    }
    void json_strings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, literal);
        QCOMPARE(QByteArray::fromStdString(json_string(std::string_view(bytes.constData(), bytes.size()))), literal);
    }

    // Every pair of bytes comes back from its JSON string, which is valid UTF-8 on one line.
    void json_strings_give_the_bytes_back()
    {
        // Two bytes are enough to reach a lead byte with a right or wrong follower, a sequence cut
        // off at the end, and every complete two-byte character.
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                const char pair[2] = { char(a), char(b) };
                const QByteArray out = QByteArray::fromStdString(json_string(std::string_view(pair, 2)));
                // `fromUtf8` puts U+FFFD in place of malformed input, so the text encodes back to
                // the same bytes only if they were valid.
                QVERIFY(QString::fromUtf8(out).toUtf8() == out);
                QVERIFY(!out.contains('\n'));
                QCOMPARE(bytes_of_json(out), QByteArray(pair, 2));
            }
        }
    }

    // Whatever the bytes, the result is printable UTF-8 on one line.
    void every_byte_pair_comes_out_printable()
    {
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                const char pair[2] = { char(a), char(b) };
                const QByteArray out = QByteArray::fromStdString(escape_for_terminal(std::string_view(pair, 2)));
                const QString text = QString::fromUtf8(out);
                QVERIFY(text.toUtf8() == out); // valid UTF-8
                // Each unit must lie outside C0, DEL and C1. On a failure the output is shown in
                // hex, as it may hold the very controls that should not reach a terminal.
                for (const QChar c : text)
                    QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f && !(c.unicode() >= 0x80 && c.unicode() < 0xa0),
                        out.toHex().constData());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestEscape)
#include "test_escape.moc"
