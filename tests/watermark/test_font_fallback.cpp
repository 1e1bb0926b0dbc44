// User font files (collections among them) and the fallback for characters a font lacks.

#include "watermark/text_engine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdint>

using namespace quillora;

namespace {

QString asset(const char* name) { return QStringLiteral(QUILLORA_ASSETS "/") + QLatin1String(name); }

QByteArray read_all(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// Overwrites four bytes, highest first, as TrueType files store numbers: 0x40000000 becomes 40 00
// 00 00. The bytes must already exist, since the array is not grown.
void put32(QByteArray& d, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = char((v >> (24 - 8 * i)) & 0xff);
}

std::uint32_t get32(const QByteArray& d, qsizetype at)
{
    std::uint32_t v = 0;
    // Without the cast, a byte of 0x80 or more could be sign-extended where char is signed and
    // spoil the higher bits.
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | std::uint8_t(d[at + i]);
    return v;
}

// A TrueType collection of whole fonts, each moved behind the header with its table offsets
// (which count from the file's start) moved with it; checksums stay right.
QByteArray collection_of(const QList<QByteArray>& fonts)
{
    // The length is given because the literal contains zero bytes, which would otherwise end it
    // after the tag.
    QByteArray out("ttcf\0\1\0\0", 8);
    // Room for the font count at byte 8 and one offset per font from byte 12 on; two fonts make a
    // header of 20 bytes.
    out.append(QByteArray(4 + 4 * fonts.size(), '\0'));
    put32(out, 8, std::uint32_t(fonts.size()));
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        // Fonts start on a multiple of four. The header already ends on one, so padding can only
        // come before the second font or later ones.
        while (out.size() % 4)
            out.append('\0');
        const auto start = out.size();
        put32(out, 12 + 4 * i, std::uint32_t(start));
        QByteArray font = fonts[i];
        const int tables = (std::uint8_t(font[4]) << 8) | std::uint8_t(font[5]);
        // The table records begin at byte 12, 16 bytes each, with the offset 8 bytes in. For a
        // font placed at 1000, a table offset of 300 becomes 1300.
        for (int t = 0; t < tables; ++t)
            put32(font, 12 + 16 * t + 8, get32(font, 12 + 16 * t + 8) + std::uint32_t(start));
        out.append(font);
    }
    return out;
}

// Flattens a rendered line into one vector for QCOMPARE. The low bytes of left and width are added
// so that the same coverage values, shifted sideways or cut into rows of another length, do not
// pass as equal.
std::vector<std::uint8_t> drawn(Font& font, QStringView text)
{
    const LineRaster r = font.render_line(text, ClipRect { -50, -50, 2000, 200 });
    std::vector<std::uint8_t> out = r.coverage;
    out.push_back(std::uint8_t(r.left));
    out.push_back(std::uint8_t(r.width));
    return out;
}

Font load(const QString& path, FaceChoice choice = {})
{
    auto font = Font::load(path, 40, choice);
    if (!font)
        qFatal("cannot load %s: %s", qPrintable(path), font.error().c_str());
    return std::move(font).value();
}

constexpr FaceChoice kWithFallback { .index = 0, .fallback = Fallback::Installed };

} // namespace

// Fonts are loaded from the assets or from collections built in memory, then shaped and rendered,
// and the glyphs, coverage or reported characters are compared. A plain load of the same font
// serves as the reference for drawing.
class TestFontFallback : public QObject {
    Q_OBJECT

private slots:
    void collections_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("problem"); // empty: loads, and draws as the font it holds
        QTest::addColumn<QString>("same_as");
        const QByteArray latin = read_all(asset("arial.ttf"));
        const QByteArray serif = read_all(asset("times.ttf"));
        const QByteArray ttc = collection_of({ latin, serif });
        QByteArray flipped = ttc;
        // Byte 16 is 12 + 4 * 1, the header's entry for the second font.
        const auto second = get32(ttc, 16);
        // One bit in the middle of the second font changes, while the header and the offsets stay
        // valid.
        flipped[second + serif.size() / 2] = char(flipped[second + serif.size() / 2] ^ 0x08);
        QByteArray too_many = ttc;
        // At 4 bytes per offset, this count needs 2^32 bytes, which wraps to 0 in 32-bit
        // arithmetic; the size check has to survive that.
        put32(too_many, 8, 0x40000000);
        QTest::newRow("first face") << ttc << 0 << ""
                                    << "arial.ttf";
        QTest::newRow("second face") << ttc << 1 << ""
                                     << "times.ttf";
        QTest::newRow("past the last face") << ttc << 2 << "a collection of 2 fonts"
                                            << "";
        QTest::newRow("truncated") << ttc.left(ttc.size() - 4000) << 1 << "cut short"
                                   << "";
        QTest::newRow("face count past the end") << too_many << 0 << "cut short"
                                                 << "";
        QTest::newRow("bit flipped in the second face") << flipped << 1 << "fails its checksum"
                                                        << "";
        QTest::newRow("a face index for a single font") << latin << 1 << "not a collection"
                                                        << "";
    }
    void collections()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, index);
        QFETCH(QString, problem);
        QFETCH(QString, same_as);
        QTemporaryDir dir;
        const QString path = dir.filePath("user font.ttc");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        // Closing writes out what is still buffered, so the load below sees the whole file.
        f.close();
        auto font = Font::load(path, 40, FaceChoice { .index = index });
        // A failed load must name both the file and the reason; the rows with an empty problem go
        // on to the drawing check.
        if (!problem.isEmpty()) {
            QVERIFY(!font);
            QVERIFY2(QString::fromStdString(font.error()).contains(path), font.error().c_str());
            QVERIFY2(QString::fromStdString(font.error()).contains(problem), font.error().c_str());
            return;
        }
        QVERIFY2(font, font ? "" : font.error().c_str());
        Font single = load(asset(qPrintable(same_as)));
        // Equal drawing shows that the index chose the right face, not merely that some face
        // loaded.
        QCOMPARE(drawn(*font, u"Quillora 42"), drawn(single, u"Quillora 42"));
    }

    // Latin, CJK, Arabic and an emoji on one line: every character from some installed font.
    void every_script_draws_ink()
    {
        Font font = load(asset("arial.ttf"), kWithFallback);
        const QString text = QStringLiteral("© Ana 山田太郎 مرحبا 😀");
        const auto glyphs = font.shape_line(text);
        QVERIFY(!glyphs.empty());
        // One flag per UTF-16 unit, because a glyph's cluster is used as an index into the text.
        std::vector<bool> inked(std::size_t(text.size()), false);
        for (const ShapedGlyph& g : glyphs) {
            // Glyph 0 is the font's placeholder for a missing character.
            QVERIFY2(g.glyph_id != 0, qPrintable(QString::number(g.cluster)));
            const ShapedGlyph one[] = { g };
            const LineRaster r = font.render_glyphs(one, ClipRect { -100, -100, 4000, 200 });
            // Each glyph is rendered alone, and only coverage above half counts, so a faint edge
            // is not taken for ink.
            if (std::any_of(r.coverage.begin(), r.coverage.end(), [](std::uint8_t c) { return c > 128; }))
                inked[g.cluster] = true;
        }
        // Every character that is not a blank starts a cluster with ink (Arabic joins into
        // clusters of one letter each; the emoji is two UTF-16 units).
        for (qsizetype i = 0; i < text.size(); ++i)
            if (!text[i].isSpace() && !text[i].isLowSurrogate())
                QVERIFY2(inked[std::size_t(i)], qPrintable(QStringLiteral("no ink for %1 at %2").arg(text[i]).arg(i)));
        QVERIFY(font.take_missing_characters().empty());
    }

    void private_use_is_reported_once()
    {
        Font font = load(asset("arial.ttf"), kWithFallback);
        // The first private-use character stands here twice, yet the list below holds it once, in
        // order of first appearance.
        const QString text = QStringLiteral("a\U000F0001b\U000F0001 \U000F0002");
        const auto glyphs = font.shape_line(text);
        QVERIFY(std::any_of(glyphs.begin(), glyphs.end(), [](const ShapedGlyph& g) { return g.glyph_id == 0; }));
        QCOMPARE(font.take_missing_characters(), (std::vector<char32_t> { 0xF0001, 0xF0002 }));
        QVERIFY(font.take_missing_characters().empty());
        (void)font.shape_line(text);
        // Taking the list also forgets what was reported, so shaping the same text again reports
        // both characters again.
        QCOMPARE(font.take_missing_characters().size(), std::size_t(2));
    }

    // With the five fonts and text they cover, the fallback changes nothing.
    void covered_text_draws_as_without_fallback_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("text");
        QTest::newRow("Arial") << "arial.ttf"
                               << "SAMPLE © 2024 Ünïcödé";
        QTest::newRow("Times") << "times.ttf"
                               << "fi fl AV To";
        QTest::newRow("Courier") << "cour.ttf"
                                 << "Quillora 0123";
        QTest::newRow("Impact") << "impact.ttf"
                                << "WATERMARK";
        QTest::newRow("Lucida Sans with Arabic and Hebrew") << "l_10646.ttf"
                                                            << "Ana مرحبا שלום e\u0301";
    }
    void covered_text_draws_as_without_fallback()
    {
        QFETCH(QString, font);
        QFETCH(QString, text);
        Font plain = load(asset(qPrintable(font)));
        Font with = load(asset(qPrintable(font)), kWithFallback);
        const auto glyphs = with.shape_line(text);
        // Face 0 is the loaded font itself; any other number would mean that a fallback font
        // supplied the glyph.
        QVERIFY(std::all_of(glyphs.begin(), glyphs.end(), [](const ShapedGlyph& g) { return g.face == 0; }));
        QCOMPARE(drawn(with, text), drawn(plain, text));
    }
};

QTEST_GUILESS_MAIN(TestFontFallback)
#include "test_font_fallback.moc"
