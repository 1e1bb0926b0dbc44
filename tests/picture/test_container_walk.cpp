// The walk over a picture's container: every good file of every format fits, and so does any
// head of one read before the rest; a length or offset that runs past the file's end, by one
// byte or by gigabytes, does not.

#include "picture/container_walk.h"
#include "reliability/bad_files.h"

#include <QTest>

using namespace quillora;
using namespace quillora::testing;

namespace {

// The file with the 32-bit number at `at` replaced.
QByteArray with_u32(QByteArray bytes, qsizetype at, std::uint32_t value, bool big_endian)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * (big_endian ? 3 - i : i))) & 0xff);
    return bytes;
}

// A valid file of each format we walk, with more than one piece of each kind where it can.
std::vector<std::pair<const char*, QByteArray>> good_files()
{
    const QImage picture = noise(160, 120);
    QByteArray png_with_text = encode(picture, "png");
    QByteArray text;
    append_png_chunk(text, "tEXt", QByteArray("Comment\0hello", 13));
    png_with_text.insert(33, text);
    QByteArray stray = encode(picture, "jpeg");
    stray.insert(stray.size() - 2, QByteArray("\x00\x00\x00", 3));
    return {
        { "png", png_with_text },
        { "baseline jpeg with exif", with_exif_orientation(encode(picture, "jpeg"), 6) },
        { "progressive jpeg", encode(picture, "jpeg", true) },
        { "jpeg with stray bytes before its end", stray },
        { "tiff", encode(picture, "tiff") },
        { "tiff of several pages", tiff_pages(8, 6, { 40, 200 }) },
        { "tiff whose strip ends at the file's end", tiff_claiming(8, 8) },
        { "webp", encode(picture, "webp") },
        { "bmp", encode(picture, "bmp") },
        { "gif", gif_frames(8, 6, { 1, 2 }) },
    };
}

} // namespace

class TestContainerWalk : public QObject {
    Q_OBJECT
private slots:
    void good_files_and_their_heads_fit_data();
    void good_files_and_their_heads_fit();
    void lengths_past_the_end_do_not_fit_data();
    void lengths_past_the_end_do_not_fit();
};

void TestContainerWalk::good_files_and_their_heads_fit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (const auto& [row, bytes] : good_files())
        QTest::newRow(row) << bytes;
}

// A head is judged against the whole file's size, as a large file's first megabyte is.
void TestContainerWalk::good_files_and_their_heads_fit()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(declared_lengths_fit(bytes, bytes.size()));
    for (qsizetype cut = 0; cut < bytes.size(); cut += 1 + cut / 16)
        QVERIFY2(declared_lengths_fit(bytes.left(cut), bytes.size()), qPrintable(QString("head of %1").arg(cut)));
}

void TestContainerWalk::lengths_past_the_end_do_not_fit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("file_size"); // 0: the bytes are the whole file
    QTest::addColumn<bool>("fits");
    const QImage picture = noise(160, 120);
    const QByteArray png = encode(picture, "png");
    const QByteArray tiff = tiff_claiming(8, 8);
    const QByteArray webp = encode(picture, "webp");
    const QByteArray progressive = encode(picture, "jpeg", true);

    for (const auto& bomb : length_bombs())
        if (QByteArray(bomb.file).startsWith("gif")) // its blocks fit; its frame is too large for its data
            QTest::newRow(bomb.file) << bomb.bytes << qint64(0) << true;
        else
            QTest::newRow(bomb.file) << bomb.bytes << qint64(0) << false;

    const qsizetype idat = png.indexOf("IDAT") - 4;
    const std::uint32_t idat_length = qFromBigEndian<std::uint32_t>(png.constData() + idat);
    QTest::newRow("png without its end chunk") << png.left(png.size() - 12) << qint64(0) << true;
    QTest::newRow("png pixel chunk one byte longer than the file")
        << with_u32(png, idat, idat_length + 13, true) << qint64(0) << false;
    QTest::newRow("png chunk over 2 GB in a head of a larger file")
        << with_u32(png, idat, 0x80000000u, true).left(100) << (qint64(3) << 30) << false;
    const qsizetype second_scan = progressive.indexOf("\xff\xda", progressive.indexOf("\xff\xda") + 2);
    QTest::newRow("jpeg segment after the first scan past the end")
        << with_u32(progressive, second_scan, 0xffdaffffu, true) << qint64(0) << false;
    QTest::newRow("tiff directory past the end") << with_u32(tiff, 4, 0x10000, false) << qint64(0) << false;
    QTest::newRow("tiff strip one byte past the end")
        << with_u32(tiff, tiff.indexOf(QByteArray("\x17\x01\x04\0", 4)) + 8, 65, false) << qint64(0) << false;
    QTest::newRow("webp container larger than the file")
        << with_u32(webp, 4, webp.size() - 7, false) << qint64(0) << false;
    QTest::newRow("bmp pixels past the end")
        << with_u32(encode(picture, "bmp"), 10, 0x100000, false) << qint64(0) << false;
    QTest::newRow("text starting BM is not walked") << QByteArray("BMX: notes\n") << qint64(0) << true;
}

void TestContainerWalk::lengths_past_the_end_do_not_fit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, file_size);
    QFETCH(bool, fits);
    QCOMPARE(declared_lengths_fit(bytes, file_size == 0 ? bytes.size() : file_size), fits);
}

QTEST_GUILESS_MAIN(TestContainerWalk)
#include "test_container_walk.moc"
