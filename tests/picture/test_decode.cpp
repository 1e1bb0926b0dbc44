// Decoding a picture file: by content, first frame, upright, within the size cap, and never
// half a picture.

#include "fixtures.h"
#include "picture/decode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillora;
using namespace quillora::testing;

namespace {

// Gives back the full path inside the temporary folder. A short write counts as a failure, and
// qFatal ends the whole run, so no test judges a fixture that is only partly there. The local
// QFile closes on return, which flushes the bytes before the caller opens the path.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a fixture");
    return path;
}

// Turns either outcome into one comparable string. A success becomes "<decoded>", so a test that
// expects an error fails with a readable difference instead of asking a good result for its error.
QString error_of(const Result<DecodedPicture>& result)
{
    return result.ok() ? QStringLiteral("<decoded>") : QString::fromStdString(result.error());
}

// Compares channel by channel, with the tolerance included; alpha is ignored. JPEG is lossy, so
// exact colours cannot be expected after a round trip.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Compared as a whole string, so rewording the decoder's message breaks the tests that use it.
const QString kDamaged = QStringLiteral("the file is damaged or incomplete");

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data to fill its rows. Rename both together, or QFETCH finds no columns.
class TestDecode : public QObject {
    Q_OBJECT
private slots:
    void loads_by_content_in_stored_format_data();
    void loads_by_content_in_stored_format();
    void png_named_jpg_loads_from_its_path();
    void first_frame_of_several_data();
    void first_frame_of_several();
    void exif_orientation_turns_upright_data();
    void exif_orientation_turns_upright();
    void refuses_damaged_or_incomplete_data();
    void refuses_damaged_or_incomplete();
    void keeps_files_with_harmless_warnings_data();
    void keeps_files_with_harmless_warnings();
    void size_cap_from_the_header_data();
    void size_cap_from_the_header();
    void file_problems_in_words_data();
    void file_problems_in_words();
    void side_by_side_decodes_keep_their_own_warnings();
};

void TestDecode::loads_by_content_in_stored_format_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");

    // 37 is a multiple of neither 4 nor 8, so rows end unevenly: at one bit a pixel they take four
    // full bytes and 5 bits of a fifth, and at 8 bits QImage pads 37 bytes to 40. A reader that
    // mixes up row length and width would show here.
    const QImage colour = noise(37, 23);
    QTest::newRow("jpeg colour") << encode(colour, "jpeg") << int(QImage::Format_RGB32) << QSize(37, 23);
    QTest::newRow("jpeg grey") << encode(colour.convertToFormat(QImage::Format_Grayscale8), "jpeg")
                               << int(QImage::Format_Grayscale8) << QSize(37, 23);
    QTest::newRow("png with alpha") << encode(noise(37, 23, QImage::Format_ARGB32), "png") << int(QImage::Format_ARGB32)
                                    << QSize(37, 23);
    QTest::newRow("png 16-bit rgba") << encode(noise(37, 23, QImage::Format_RGBA64), "png")
                                     << int(QImage::Format_RGBA64) << QSize(37, 23);
    QTest::newRow("png 16-bit grey") << encode(noise(37, 23, QImage::Format_Grayscale16), "png")
                                     << int(QImage::Format_Grayscale16) << QSize(37, 23);
    QTest::newRow("png palette") << encode(noise(37, 23, QImage::Format_Indexed8), "png")
                                 << int(QImage::Format_Indexed8) << QSize(37, 23);
    QTest::newRow("pbm one bit") << encode(noise(37, 23, QImage::Format_Mono), "pbm") << int(QImage::Format_Mono)
                                 << QSize(37, 23);
    QTest::newRow("pgm grey") << encode(noise(37, 23, QImage::Format_Grayscale8), "pgm")
                              << int(QImage::Format_Grayscale8) << QSize(37, 23);
    QTest::newRow("bmp") << encode(colour, "bmp") << int(QImage::Format_RGB32) << QSize(37, 23);
    QTest::newRow("webp") << encode(colour, "webp") << int(QImage::Format_RGB32) << QSize(37, 23);
    QTest::newRow("tiff") << encode(colour, "tiff") << int(QImage::Format_RGB32) << QSize(37, 23);
}

void TestDecode::loads_by_content_in_stored_format()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(QSize, size);
    const auto result = decode_picture_bytes(bytes);
    // Has to come before the lines below, which reach into the picture and need a successful
    // result.
    QVERIFY2(result.ok(), qPrintable(error_of(result)));
    QCOMPARE(int(result->image.format()), format);
    QCOMPARE(result->image.size(), size);
}

void TestDecode::png_named_jpg_loads_from_its_path()
{
    QTemporaryDir dir;
    const QImage original = noise(31, 17, QImage::Format_ARGB32);
    // The suffix contradicts the content on purpose: choosing a reader by file name would pick the
    // wrong one.
    const QString path = write_file(dir, QStringLiteral("png-named-as.jpg"), encode(original, "png"));
    const auto result = decode_picture(path);
    QVERIFY2(result.ok(), qPrintable(error_of(result)));
    QCOMPARE(result->image, original); // lossless: the PNG reader, not the JPEG one, read it
}

void TestDecode::first_frame_of_several_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRgb>("expected");
    QTest::newRow("gif, blue then red") << gif_frames(8, 6, { 2, 0 }) << qRgb(0, 0, 255);
    QTest::newRow("gif, green then white") << gif_frames(8, 6, { 1, 3 }) << qRgb(0, 255, 0);
    // Losing the last 20 bytes damages only what follows the first frame, so the picture must
    // still load. The damaged-file rows hold the counterpart, a GIF cut inside its first frame,
    // which must be refused.
    QTest::newRow("gif, second frame cut off") << gif_frames(8, 6, { 2, 0 }).chopped(20) << qRgb(0, 0, 255);
    QTest::newRow("tiff, dark page then light") << tiff_pages(8, 6, { 40, 200 }) << qRgb(40, 40, 40);
}

void TestDecode::first_frame_of_several()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QRgb, expected);
    const auto result = decode_picture_bytes(bytes);
    QVERIFY2(result.ok(), qPrintable(error_of(result)));
    QCOMPARE(result->image.size(), QSize(8, 6));
    // Two opposite corners and an inner point, all of one colour: a first frame that was only
    // partly filled, or mixed with the second, would differ at one of them.
    for (QPoint p : { QPoint(0, 0), QPoint(7, 5), QPoint(3, 2) })
        QCOMPARE(result->image.pixel(p), expected);
}

// The markers follow the stored point (8, 8) of a 64 × 32 picture. Upside down it lands at (63 -
// 8, 31 - 8) = (55, 23). Turned clockwise, (x, y) goes to (31 - y, x) = (23, 8); anticlockwise, to
// (y, 63 - x) = (8, 55). The quarter turns also swap width and height.
void TestDecode::exif_orientation_turns_upright_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("marker"); // where the stored top-left block ends up
    QTest::newRow("1: as stored") << 1 << QSize(64, 32) << QPoint(8, 8);
    QTest::newRow("3: upside down") << 3 << QSize(64, 32) << QPoint(55, 23);
    QTest::newRow("6: phone held upright, turned clockwise") << 6 << QSize(32, 64) << QPoint(23, 8);
    QTest::newRow("8: turned anticlockwise") << 8 << QSize(32, 64) << QPoint(8, 55);
}

void TestDecode::exif_orientation_turns_upright()
{
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(QPoint, marker);
    // Blue everywhere except a red 16 × 16 block at the stored top-left corner.
    QImage stored(64, 32, QImage::Format_RGB32);
    // The marker starts in the middle of the red block, about 8 pixels from its edges, so colour
    // that JPEG smears across the border does not reach it.
    stored.fill(qRgb(0, 0, 255));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            stored.setPixel(x, y, qRgb(255, 0, 0));

    const auto result = decode_picture_bytes(with_exif_orientation(encode(stored, "jpeg"), orientation));
    QVERIFY2(result.ok(), qPrintable(error_of(result)));
    QCOMPARE(result->image.size(), size);
    QVERIFY(near(result->image.pixel(marker), qRgb(255, 0, 0), 40));
    // The point mirrored through the centre must be blue, which rules out a turn in the wrong
    // direction. For orientation 6 the marker (23, 8) has its opposite at (8, 55), exactly where
    // orientation 8 would put the red block.
    const QPoint opposite(size.width() - 1 - marker.x(), size.height() - 1 - marker.y());
    QVERIFY(near(result->image.pixel(opposite), qRgb(0, 0, 255), 40));
}

void TestDecode::refuses_damaged_or_incomplete_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QImage picture = noise(120, 80);
    const auto half = [](const QByteArray& bytes) { return bytes.left(bytes.size() / 2); };
    QTest::newRow("jpeg cut in half") << half(encode(picture, "jpeg"));
    QTest::newRow("jpeg missing its last bytes") << encode(picture, "jpeg").chopped(200);
    QTest::newRow("progressive jpeg cut in half") << half(encode(picture, "jpeg", true));
    QTest::newRow("jpeg headers only") << encode(picture, "jpeg").left(300);
    QTest::newRow("png cut in half") << half(encode(picture, "png"));
    QTest::newRow("gif cut in its first frame") << gif_frames(8, 6, { 2, 0 }).left(60);
    QTest::newRow("tiff cut in its first page") << tiff_pages(8, 6, { 40, 200 }).left(8 + 2 * 106 + 20);
    // The directory lies in the half that is cut away, so the header's offset to it points past
    // the end of what is left.
    QTest::newRow("tiff cut before its directory") << half(encode(picture, "tiff"));
    QTest::newRow("webp cut in half") << half(encode(picture, "webp"));
    QTest::newRow("bmp cut in half") << half(encode(picture, "bmp"));
    QTest::newRow("pgm cut in half") << half(encode(picture.convertToFormat(QImage::Format_Grayscale8), "pgm"));
}

void TestDecode::refuses_damaged_or_incomplete()
{
    QFETCH(QByteArray, bytes);
    // A decoder that returned the part it could read would give "<decoded>" here and fail. Every
    // format must report damage in the same words.
    QCOMPARE(error_of(decode_picture_bytes(bytes)), kDamaged);
}

void TestDecode::keeps_files_with_harmless_warnings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QImage picture = noise(40, 30);
    QByteArray extraneous = encode(picture, "jpeg");
    // The insertion point is just before the two-byte end marker. The length is passed because the
    // bytes are zeros: without it the literal would count as an empty string.
    extraneous.insert(extraneous.size() - 2, QByteArray("\x00\x00\x00", 3));
    QTest::newRow("jpeg with stray bytes before its end marker") << extraneous;

    QByteArray png = encode(picture, "png");
    QByteArray note;
    // 13 is 7 for "Comment", 1 for the zero that separates keyword from text, and 5 for "hello".
    // Without the explicit length the text would stop at that zero.
    append_png_chunk(note, "tEXt", QByteArray("Comment\0hello", 13));
    // A PNG chunk ends with its checksum, so this changes the checksum's last byte. XOR with a
    // non-zero value is certain to alter it.
    note[note.size() - 1] = char(note[note.size() - 1] ^ 0x55); // ancillary chunk, wrong checksum
    // 33 is the 8-byte signature plus the 25-byte header chunk: 4 for length, 4 for type, 13 of
    // data and 4 of checksum.
    png.insert(33, note); // after the header chunk
    QTest::newRow("png with a damaged comment chunk") << png;
}

void TestDecode::keeps_files_with_harmless_warnings()
{
    QFETCH(QByteArray, bytes);
    const auto result = decode_picture_bytes(bytes);
    QVERIFY2(result.ok(), qPrintable(error_of(result)));
    QCOMPARE(result->image.size(), QSize(40, 30));
}

void TestDecode::size_cap_from_the_header_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QString over
        = QStringLiteral("the picture is too large: %1 \u00d7 %2 pixels, more than the limit of 200 megapixels");
    // With no pixel data behind them, a reader that trusted these headers would allocate
    // the picture and then fail as damaged; only a check of the header says "too large".
    QTest::newRow("png claiming 100000 x 100000") << png_claiming(100000, 100000, 8, 6) << over.arg(100000).arg(100000);
    // 15000 × 15000 is 225 million pixels, over the cap, yet at one byte a pixel it needs only
    // about 225 MB. The refusal therefore has to come from the pixel count, not from a limit on
    // memory.
    QTest::newRow("grey png 15000 x 15000, just over, under Qt's own limit")
        << png_claiming(15000, 15000, 8, 0) << over.arg(15000).arg(15000);
    QTest::newRow("jpeg claiming 60000 x 50000")
        << with_jpeg_size(encode(noise(16, 16), "jpeg"), 60000, 50000) << over.arg(60000).arg(50000);
    // 20000 × 10000 is exactly 200 million, so the cap itself is still allowed. The error about
    // damage, not size, proves that the header check let it through and reading went on to the
    // missing pixels.
    QTest::newRow("one-bit png of exactly 200 MP passes the cap") << png_claiming(20000, 10000, 1, 0) << kDamaged;
}

void TestDecode::size_cap_from_the_header()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QCOMPARE(error_of(decode_picture_bytes(bytes)), error);
}

void TestDecode::file_problems_in_words_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << "missing.png"
                             << "the file does not exist";
    QTest::newRow("folder") << "folder"
                            << "it is a folder, not a file";
    QTest::newRow("zero bytes") << "empty.png"
                                << "the file is empty";
    QTest::newRow("text") << "notes.png"
                          << "it is not a picture format we know";
    QTest::newRow("unreadable") << "locked.png"
                                << "the file cannot be read: Permission denied";
    // A regular file that states its size as 0 and never ends: judged by its first megabyte.
    QTest::newRow("stated size 0, no end") << QStringLiteral("/proc/%1/pagemap").arg(QCoreApplication::applicationPid())
                                           << "it is not a picture format we know";
}

void TestDecode::file_problems_in_words()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    write_file(dir, QStringLiteral("empty.png"), {});
    write_file(dir, QStringLiteral("notes.png"), "shopping: bread, milk, eggs\n");
    const QString locked = write_file(dir, QStringLiteral("locked.png"), encode(noise(4, 4), "png"));
    // Permissions are taken away after writing, since write_file could not open the file for
    // writing otherwise.
    QFile::setPermissions(locked, QFileDevice::Permissions {});
    // Permission bits do not stop root from reading, so this row would meet a good picture and
    // report the wrong thing.
    if (name == QLatin1String("locked.png") && geteuid() == 0)
        QSKIP("the superuser reads any file");
    // filePath returns an absolute name unchanged, so the /proc row reaches the real file while
    // the other names land in the temporary folder.
    QCOMPARE(error_of(decode_picture(QDir(dir.path()).filePath(name))), error);
}

// Warnings kept in state shared between threads would make a good file fail or a cut one pass.
// Eight threads decode 20 times each, and the count of wrong outcomes must be zero.
void TestDecode::side_by_side_decodes_keep_their_own_warnings()
{
    const QByteArray good = encode(noise(200, 150), "jpeg");
    const QByteArray cut = good.left(good.size() / 2);
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives the threads, which are joined below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Neighbouring threads take opposite files in the same round, and a thread
                // alternates from round to round: thread 0 starts with the cut file, thread 1 with
                // the good one.
                const bool damaged = (t + round) % 2 == 0;
                const auto result = decode_picture_bytes(damaged ? cut : good);
                // Equality means a wrong outcome: a cut file that decoded or a good one that
                // failed. Mistakes are counted, not checked here, because a failing QVERIFY would
                // merely return from the lambda.
                if (result.ok() == damaged)
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

// Starts a QCoreApplication without a GUI, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDecode)
#include "test_decode.moc"
