// Which format a file's first bytes are: every format's signature, heads cut short, and the
// look-alikes each check has to tell apart.

#include "picture/sniff.h"

#include <QTest>

#include <initializer_list>

using namespace quillora;

namespace {

// Writes the low 16 bits of the value and drops anything above them. Tag 0x010f becomes 0f 01 in
// little-endian order and 01 0f in big-endian.
void put16(QByteArray& out, unsigned value, bool big)
{
    const char high = char((value >> 8) & 0xff);
    const char low = char(value & 0xff);
    out.append(big ? high : low).append(big ? low : high);
}

// Byte order has to be applied twice: here to the two halves and in put16 within each half. The
// value 8 becomes 08 00 00 00, or 00 00 00 08 when big.
void put32(QByteArray& out, std::uint32_t value, bool big)
{
    put16(out, big ? value >> 16 : value & 0xffff, big);
    put16(out, big ? value & 0xffff : value >> 16, big);
}

// A TIFF header and a first directory holding these tags (each a SHORT of value 1).
QByteArray tiff(std::initializer_list<unsigned> tags, bool big = false)
{
    // The length is passed because the signature holds a zero byte, where a plain C string would
    // end.
    QByteArray out = big ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    // The directory's offset: it starts right behind this 8-byte header. Its count takes 2 bytes
    // and each entry 12, so a second tag begins at byte 22.
    put32(out, 8, big);
    put16(out, unsigned(tags.size()), big);
    for (const unsigned tag : tags) {
        put16(out, tag, big);
        put16(out, 3, big); // SHORT
        put32(out, 1, big);
        put32(out, 1, big);
    }
    put32(out, 0, big); // no next directory
    return out;
}

// An ISO base media file's first box: its size, "ftyp", the major brand, a minor version and the
// compatible brands; `size` overrides the box's declared size.
QByteArray ftyp(const char* major, std::initializer_list<const char*> compatible, int size = 0)
{
    QByteArray body = QByteArray(major) + QByteArray(4, '\0');
    for (const char* brand : compatible)
        body += brand;
    QByteArray out;
    // The 8 added bytes are the size field and "ftyp" themselves. Two compatible brands give a
    // 16-byte body and a declared size of 24. Box sizes are big-endian.
    put32(out, std::uint32_t(size > 0 ? size : 8 + body.size()), true);
    return out + "ftyp" + body;
}

// "BM", the rest of the file header, and an information header of this size.
QByteArray bmp(std::uint32_t info_size)
{
    // Two letters and 12 zeros fill the 14-byte file header, which puts the information header's
    // size at bytes 14 to 17.
    QByteArray out = "BM" + QByteArray(12, '\0');
    put32(out, info_size, false);
    return out + QByteArray(info_size, '\0');
}

// The rows rely on how these combine: the DNG version alone makes a TIFF a RAW, the maker and
// sub-directories do so only together, and the width changes nothing.
constexpr unsigned kMake = 0x010f;
constexpr unsigned kSubDirectories = 0x014a;
constexpr unsigned kDngVersion = 0xc612;
constexpr unsigned kWidth = 0x0100;

} // namespace

// Qt Test pairs the two slots by name: the one ending in _data fills the table, and the other runs
// once for each row.
class TestSniff : public QObject {
    Q_OBJECT

private slots:
    void tells_the_format_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("format");
        const QByteArray png("\x89PNG\r\n\x1a\n", 8);

        QTest::newRow("nothing") << QByteArray() << int(PictureFormat::Unknown);
        QTest::newRow("text") << QByteArray("hello, world\n") << int(PictureFormat::Unknown);

        QTest::newRow("JPEG") << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) << int(PictureFormat::Jpeg);
        QTest::newRow("JPEG, its start of image only") << QByteArray("\xff\xd8") << int(PictureFormat::Jpeg);
        QTest::newRow("JPEG cut to one byte") << QByteArray("\xff") << int(PictureFormat::Unknown);
        // Four bytes come first, so "ftyp" lands exactly where a box's type would be. The JPEG
        // start must still win.
        QTest::newRow("JPEG with \"ftyp\" at byte 4")
            << QByteArray("\xff\xd8\xff\xe1") + "ftypheic" << int(PictureFormat::Jpeg);

        QTest::newRow("HEIC") << ftyp("heic", { "mif1", "heic" }) << int(PictureFormat::Heic);
        QTest::newRow("HEIF by a compatible brand") << ftyp("mif1", { "mif1", "miaf" }) << int(PictureFormat::Heic);
        // The major brand outranks the compatible ones. With the neutral major brand mif1, as two
        // rows below AVIF sequence, a compatible avif decides.
        QTest::newRow("HEIC that also names avif") << ftyp("heic", { "avif", "mif1" }) << int(PictureFormat::Heic);
        QTest::newRow("AVIF") << ftyp("avif", { "mif1", "miaf" }) << int(PictureFormat::Avif);
        QTest::newRow("AVIF sequence") << ftyp("avis", { "msf1" }) << int(PictureFormat::Avif);
        QTest::newRow("AVIF by a compatible brand") << ftyp("mif1", { "avif" }) << int(PictureFormat::Avif);
        QTest::newRow("MP4 video") << ftyp("isom", { "isom", "mp41" }) << int(PictureFormat::Unknown);
        // The declared 16 bytes end after the minor version, so "heic" at byte 16 is outside the
        // box and must not count.
        QTest::newRow("a brand past the box's end") << ftyp("mp41", { "heic" }, 16) << int(PictureFormat::Unknown);
        QTest::newRow("ftyp cut before its brand") << ftyp("heic", {}).left(10) << int(PictureFormat::Unknown);

        QTest::newRow("Canon CR3") << ftyp("crx ", { "isom" }) << int(PictureFormat::Raw);
        QTest::newRow("Fujifilm RAF") << QByteArray("FUJIFILMCCD-RAW 0201") << int(PictureFormat::Raw);
        QTest::newRow("Olympus ORF") << QByteArray("IIRO\x08\0\0\0", 8) << int(PictureFormat::Raw);
        QTest::newRow("Olympus ORF, big-endian") << QByteArray("MMOR\0\0\0\x08", 8) << int(PictureFormat::Raw);
        QTest::newRow("Panasonic RW2") << QByteArray("IIU\0\x08\0\0\0", 8) << int(PictureFormat::Raw);
        // An ordinary TIFF header whose directory, at byte 16, is past these 12 bytes: the "CR" at
        // byte 8 has to decide.
        QTest::newRow("Canon CR2") << QByteArray("II*\0\x10\0\0\0CR\x02\0", 12) << int(PictureFormat::Raw);
        QTest::newRow("DNG: a TIFF naming a DNG version") << tiff({ kWidth, kDngVersion }) << int(PictureFormat::Raw);
        QTest::newRow("DNG, big-endian") << tiff({ kDngVersion }, true) << int(PictureFormat::Raw);
        QTest::newRow("NEF-like: a maker beside sub-directories")
            << tiff({ kMake, kSubDirectories }) << int(PictureFormat::Raw);

        QTest::newRow("TIFF") << tiff({ kWidth }) << int(PictureFormat::Tiff);
        QTest::newRow("TIFF, big-endian") << tiff({ kWidth }, true) << int(PictureFormat::Tiff);
        QTest::newRow("TIFF with a maker only") << tiff({ kMake }) << int(PictureFormat::Tiff);
        QTest::newRow("TIFF with sub-directories only") << tiff({ kSubDirectories }) << int(PictureFormat::Tiff);
        QTest::newRow("TIFF cut before its directory") << QByteArray("II*\0", 4) << int(PictureFormat::Tiff);
        // Twenty bytes end inside the first entry, before the DNG version's tag at byte 22, so the
        // answer falls back to plain TIFF.
        QTest::newRow("DNG cut inside its directory")
            << tiff({ kWidth, kDngVersion }).left(20) << int(PictureFormat::Tiff);
        // The '+' is 43, where a TIFF has 42, the '*'.
        QTest::newRow("TIFF-like, wrong magic") << QByteArray("II+\0\x08\0\0\0", 8) << int(PictureFormat::Unknown);

        QTest::newRow("PNG") << png + QByteArray("\0\0\0\x0dIHDR", 8) << int(PictureFormat::Png);
        QTest::newRow("PNG signature cut short") << png.left(7) << int(PictureFormat::Unknown);
        QTest::newRow("GIF87a") << QByteArray("GIF87a") << int(PictureFormat::Gif);
        QTest::newRow("GIF89a") << QByteArray("GIF89a\x10\0") << int(PictureFormat::Gif);
        QTest::newRow("GIF of no known version") << QByteArray("GIF88a") << int(PictureFormat::Unknown);

        QTest::newRow("WebP") << QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16) << int(PictureFormat::Webp);
        QTest::newRow("RIFF that is WAVE") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << int(PictureFormat::Unknown);
        // The kind would start at byte 8, just where this head ends.
        QTest::newRow("RIFF cut before its kind") << QByteArray("RIFF\x24\0\0\0", 8) << int(PictureFormat::Unknown);

        for (const std::uint32_t size : { 12u, 40u, 124u })
            QTest::addRow("BMP, %u-byte information header", size) << bmp(size) << int(PictureFormat::Bmp);
        QTest::newRow("BM with an unknown header size") << bmp(41) << int(PictureFormat::Unknown);
        // Seventeen bytes hold only three of the size field's four.
        QTest::newRow("BMP cut before its header size") << bmp(40).left(17) << int(PictureFormat::Unknown);
        // Bytes 14 to 17 are "ub m", which read as a number is far from any header size, so the
        // two letters alone are not enough.
        QTest::newRow("text that starts with BM")
            << QByteArray("BMW owners' club minutes, 1998") << int(PictureFormat::Unknown);
    }
    void tells_the_format()
    {
        // The names fetched here must match the columns added above.
        QFETCH(QByteArray, head);
        QFETCH(int, format);
        QCOMPARE(int(sniff_format(head)), format);
    }
};

// The test needs no window system, only a core application.
QTEST_GUILESS_MAIN(TestSniff)
#include "test_sniff.moc"
