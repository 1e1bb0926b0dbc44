/*
 * Tests how a path's ending selects the format and what encode_picture then writes for JPEG, PNG
 * and TIFF. Most tests draw a small synthetic picture, encode it in memory and decode the bytes
 * again with QImageReader to compare pixels or resolution. The JPEG settings are checked in the
 * file itself: jpeg_segments splits it into marker segments, and its quantization tables are
 * compared with ones computed here. One test calls rgb_without_alpha directly, because it must
 * keep the colour stored under transparent pixels, while a JPEG save has to hide it.
 */
#include "export/drop_alpha.h"
#include "export/encode.h"
#include "jpeg_segments.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QTest>

#include <array>
#include <cstdlib>

using namespace quillora;

// QTest keeps column values through Qt's metatype system, so the types used in addColumn and
// QFETCH are declared to it.
Q_DECLARE_METATYPE(std::optional<quillora::ImageFormat>)
Q_DECLARE_METATYPE(quillora::ImageFormat)

namespace {

// The example tables of the JPEG standard (Annex K), in natural order; libjpeg scales them
// for a quality q below 50 by 5000/q percent, from 50 up by 200 - 2q percent.
constexpr std::array<int, 64> kLuminance = { 16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16,
    24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113,
    92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99 };
// In natural order too, row by row, so the finer steps sit in the upper left corner of the 8 x 8
// block.
constexpr std::array<int, 64> kChrominance = { 17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26,
    56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99 };
// Position in natural order of the k-th coefficient in zig-zag order, the order DQT stores.
constexpr std::array<int, 64> kZigzag = { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40,
    48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59,
    52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63 };

// Computes the 64 bytes a DQT segment should hold for a quality from 1 to 100; zero would divide
// by zero.
QByteArray scaled_table_zigzag(const std::array<int, 64>& base, int quality)
{
    // Quality 75 gives 200 - 150 = 50 percent, and quality 10 gives 5000 / 10 = 500 percent.
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    QByteArray out;
    // Adding 50 before dividing by 100 rounds to nearest: at 50 percent a base of 11 becomes (550
    // + 50) / 100 = 6. The clamp keeps entries in one byte and above zero: at quality 100 the
    // scale is 0 and every entry becomes 1, while 99 at 500 percent would be 495 and becomes 255.
    // The zig-zag lookup reorders as it goes, so the third byte out comes from base[8].
    for (int k = 0; k < 64; ++k)
        out.append(char(std::clamp((base[kZigzag[k]] * scale + 50) / 100, 1, 255)));
    return out;
}

// A picture with detail in every channel, so an encoder cannot get away with anything.
QImage pattern(int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // The colour channels wrap at 256, so red falls from 252 at x = 36 to 3 at x = 37.
            // Alpha drops by one per column and stays above zero for pictures up to 255 wide, so
            // no pixel of the ones drawn here loses its colour when premultiplied.
            row[4 * x] = uchar(x * 7);
            row[4 * x + 1] = uchar(y * 5);
            row[4 * x + 2] = uchar((x + y) * 3);
            row[4 * x + 3] = uchar(255 - x);
        }
    }
    return image.convertToFormat(format);
}

QImage decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    return reader.read();
}

// Encodes with default options apart from the format. A failure is logged and comes back as an
// empty array, which then fails the caller's checks on the file or the decoded picture.
QByteArray encode_ok(const QImage& picture, ImageFormat format)
{
    EncodeOptions options;
    options.format = format;
    const Result<Encoded> encoded = encode_picture(picture, {}, options);
    if (!encoded)
        qWarning("encode failed: %s", encoded.error().c_str());
    return encoded ? encoded->bytes : QByteArray();
}

} // namespace

class TestEncode : public QObject {
    Q_OBJECT
private slots:
    void format_for_path_data();
    void format_for_path();
    void every_save_ending_told_is_taken();
    void keeps_stored_colour_data();
    void keeps_stored_colour();
    void jpeg_is_baseline_quality_75();
    void jpeg_flattens_transparent_pixels_onto_its_background_data();
    void jpeg_flattens_transparent_pixels_onto_its_background();
    void png_keeps_alpha_and_colour();
    void no_picture_is_an_error();
    void damaged_resolution_saves_data();
    void damaged_resolution_saves();
};

void TestEncode::format_for_path_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<ImageFormat>>("format");
    const auto jpeg = std::optional<ImageFormat>(ImageFormat::Jpeg);
    const auto png = std::optional<ImageFormat>(ImageFormat::Png);
    const auto none = std::optional<ImageFormat>();
    QTest::newRow(".jpg") << "/out/photo.jpg" << jpeg;
    QTest::newRow(".JPG upper case") << "/out/photo.JPG" << jpeg;
    QTest::newRow(".Jpg mixed case") << "/out/photo.Jpg" << jpeg;
    QTest::newRow(".jpeg") << "/out/photo.jpeg" << jpeg;
    QTest::newRow(".JPEG upper case") << "/out/photo.JPEG" << jpeg;
    // The endings jpg and tagData also count without a dot, but only in exactly this case; the
    // dotted endings match in any case. The last two rows hold the other side of that rule.
    QTest::newRow("jpg with no dot") << "/out/photojpg" << jpeg;
    QTest::newRow("tagData alone") << "/out/tagData" << jpeg;
    QTest::newRow("tagData after a dot") << "/out/x.tagData" << jpeg;
    QTest::newRow(".png") << "/out/photo.png" << png;
    QTest::newRow(".PNG upper case") << "/out/photo.PNG" << png;
    QTest::newRow(".webp") << "/out/photo.webp" << std::optional(ImageFormat::Webp);
    QTest::newRow(".AVIF upper case") << "/out/photo.AVIF" << std::optional(ImageFormat::Avif);
    QTest::newRow(".tif") << "/out/photo.tif" << std::optional(ImageFormat::Tiff);
    QTest::newRow(".TiFF mixed case") << "/out/photo.TiFF" << std::optional(ImageFormat::Tiff);
    QTest::newRow(".bmp refused") << "/out/photo.bmp" << none;
    QTest::newRow("no ending refused") << "/out/photo" << none;
    QTest::newRow("empty path refused") << "" << none;
    // Only the end of the path decides, so a .jpg further in does not make it a JPEG.
    QTest::newRow("jpg inside the name only") << "/out/photo.jpg.bak" << none;
    QTest::newRow("legacy endings stay case-sensitive") << "/out/photoJPG" << none;
    QTest::newRow("TAGDATA is not tagData") << "/out/x.TAGDATA" << none;
}

void TestEncode::format_for_path()
{
    QFETCH(QString, path);
    QFETCH(std::optional<ImageFormat>, format);
    QCOMPARE(quillora::format_for_path(path), format);
}

void TestEncode::every_save_ending_told_is_taken()
{
    // The endings the "Save Error" box names are the ones the save writes, in any case.
    const QStringList endings = quillora::save_endings();
    // Adding or removing an ending has to change this count as well.
    QCOMPARE(endings.size(), 7);
    for (const QString& ending : endings) {
        QVERIFY2(quillora::format_for_path(QStringLiteral("/out/photo") + ending), qPrintable(ending));
        // The upper-case check needs each ending to bring its own dot: photoJPG is refused
        // although photojpg is taken.
        QVERIFY2(quillora::format_for_path(QStringLiteral("/out/photo") + ending.toUpper()), qPrintable(ending));
    }
}

// A BMP or PNG header may state any resolution; the picture still saves, at 72 dpi.
void TestEncode::damaged_resolution_saves_data()
{
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<int>("dots_per_meter");
    for (const auto& [name, format] :
        { std::pair { "TIFF", ImageFormat::Tiff }, { "JPEG", ImageFormat::Jpeg }, { "PNG", ImageFormat::Png } }) {
        QTest::addRow("%s, negative", name) << format << -1157627904;
        // Both values fit an int, so QImage can hold them and they reach the encoder as they are.
        QTest::addRow("%s, past any scanner", name) << format << 2'000'000'000;
    }
}

void TestEncode::damaged_resolution_saves()
{
    QFETCH(ImageFormat, format);
    QFETCH(int, dots_per_meter);
    // RGB888 has no alpha, so flattening plays no part in this test.
    QImage picture = pattern(24, 16, QImage::Format_RGB888);
    picture.setDotsPerMeterX(dots_per_meter);
    picture.setDotsPerMeterY(dots_per_meter);
    const QByteArray saved = encode_ok(picture, format);
    QVERIFY(!saved.isEmpty());
    QBuffer buffer;
    buffer.setData(saved);
    buffer.open(QIODevice::ReadOnly);
    const QImage read = QImageReader(&buffer).read();
    QCOMPARE(read.size(), picture.size());
    // 72 dpi is 72 / 0.0254, or about 2835 dots per metre. The margin of 10 allows for formats
    // that store the resolution in other units and round it.
    QVERIFY2(std::abs(read.dotsPerMeterX() - 2835) <= 10, QByteArray::number(read.dotsPerMeterX()));
}

void TestEncode::keeps_stored_colour_data()
{
    QTest::addColumn<QImage>("picture");
    // Each holds, at (0, 0), a fully transparent pixel storing (200, 100, 50) and, at
    // (1, 0), a half transparent one storing (10, 220, 130).
    const auto make = [](QImage::Format format) {
        QImage image(2, 1, QImage::Format_RGBA8888);
        uchar* row = image.scanLine(0);
        // Two RGBA pixels of four bytes each. Blending or premultiplying would turn the first one
        // black, as its alpha is 0.
        const uchar values[] = { 200, 100, 50, 0, 10, 220, 130, 128 };
        std::copy(std::begin(values), std::end(values), row);
        return format == QImage::Format_RGBA8888 ? image : image.convertToFormat(format);
    };
    QTest::newRow("RGBA8888, the working format") << make(QImage::Format_RGBA8888);
    QTest::newRow("ARGB32 straight") << make(QImage::Format_ARGB32);
    QTest::newRow("RGBA64 from a 16-bit PNG") << make(QImage::Format_RGBA64);
    // Here the alpha sits in the colour table and the pixels are only indexes into it, so the
    // conversion has to look the colours up.
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({ qRgba(200, 100, 50, 0), qRgba(10, 220, 130, 128) });
    indexed.scanLine(0)[0] = 0;
    indexed.scanLine(0)[1] = 1;
    QTest::newRow("palette with transparent entries") << indexed;
}

void TestEncode::keeps_stored_colour()
{
    QFETCH(QImage, picture);
    const QImage rgb = rgb_without_alpha(picture);
    QCOMPARE(rgb.format(), QImage::Format_RGB888);
    QCOMPARE(rgb.size(), picture.size());
    const uchar* row = rgb.constScanLine(0);
    // RGB888 packs three bytes to a pixel, so the second pixel starts at row[3].
    QCOMPARE(QList<int>({ row[0], row[1], row[2] }), QList<int>({ 200, 100, 50 }));
    QCOMPARE(QList<int>({ row[3], row[4], row[5] }), QList<int>({ 10, 220, 130 }));
}

void TestEncode::jpeg_is_baseline_quality_75()
{
    const QByteArray jpeg = encode_ok(pattern(64, 48, QImage::Format_RGBA8888), ImageFormat::Jpeg);
    const QList<JpegSegment> segments = jpeg_segments(jpeg);
    QVERIFY(!segments.isEmpty());

    int frames = 0;
    // Four empty slots, one for each table id that DQT allows. An id that is not in the file
    // leaves its slot empty, and the comparison at the end fails.
    QList<QByteArray> tables(4);
    for (const JpegSegment& segment : segments) {
        // Start-of-frame markers run from 0xC0 to 0xCF, except that 0xC4 defines Huffman tables,
        // 0xC8 is reserved and 0xCC sets arithmetic conditioning.
        const bool start_of_frame = segment.marker >= 0xC0 && segment.marker <= 0xCF && segment.marker != 0xC4
            && segment.marker != 0xC8 && segment.marker != 0xCC;
        if (start_of_frame) {
            QCOMPARE(segment.marker, 0xC0); // baseline, Huffman
            QCOMPARE(int(uchar(segment.payload[0])), 8); // precision
            // The payload begins after the length field: one byte of precision, two of height and
            // two of width put the component count at index 5.
            QCOMPARE(int(uchar(segment.payload[5])), 3); // colour: three components
            ++frames;
        }
        if (segment.marker == 0xDB) {
            // One segment may hold several tables: a byte of precision and id, then 64 values.
            for (qsizetype at = 0; at + 65 <= segment.payload.size(); at += 65) {
                QCOMPARE(int(uchar(segment.payload[at])) >> 4, 0); // 8-bit entries
                tables[uchar(segment.payload[at]) & 3] = segment.payload.mid(at + 1, 64);
            }
        }
    }
    // This also proves that the checks inside the loop ran, since without a frame header they
    // would have been passed over in silence.
    QCOMPARE(frames, 1);
    QCOMPARE(tables[0], scaled_table_zigzag(kLuminance, 75));
    QCOMPARE(tables[1], scaled_table_zigzag(kChrominance, 75));
}

void TestEncode::jpeg_flattens_transparent_pixels_onto_its_background_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QColor>("background");
    QTest::newRow("straight RGBA onto white") << QImage::Format_RGBA8888 << QColor(Qt::white);
    QTest::newRow("straight RGBA onto a colour") << QImage::Format_RGBA8888 << QColor(0, 128, 0);
    QTest::newRow("ARGB32 onto white") << QImage::Format_ARGB32 << QColor(Qt::white);
}

void TestEncode::jpeg_flattens_transparent_pixels_onto_its_background()
{
    QFETCH(QImage::Format, format);
    QFETCH(QColor, background);
    // An odd-sized picture, fully transparent on its left half where it stores orange, half
    // transparent in a band of the right half.
    QImage straight(101, 37, QImage::Format_RGBA8888);
    // Columns 50 to 89 keep this opaque blue; the loops below change only columns 0 to 49 and 90
    // to 100.
    straight.fill(QColor(20, 40, 220, 255));
    for (int y = 0; y < straight.height(); ++y) {
        uchar* row = straight.scanLine(y);
        for (int x = 0; x < 50; ++x) {
            row[4 * x] = 250;
            row[4 * x + 1] = 140;
            row[4 * x + 2] = 20;
            row[4 * x + 3] = 0;
        }
        for (int x = 90; x < 101; ++x)
            row[4 * x + 3] = 128;
    }
    const QImage picture = straight.convertToFormat(format);
    const QImage before = picture;
    EncodeOptions options;
    options.background = background.rgb();
    const auto encoded = encode_picture(picture, {}, options);
    QVERIFY(encoded.ok());
    const QImage decoded = decode(encoded->bytes);
    QCOMPARE(decoded.size(), picture.size());
    QCOMPARE(picture, before);
    // JPEG is lossy, so each channel may be off by 6, far less than the distance between the
    // colours compared here.
    const auto near = [](QColor got, QColor want) {
        return std::abs(got.red() - want.red()) <= 6 && std::abs(got.green() - want.green()) <= 6
            && std::abs(got.blue() - want.blue()) <= 6;
    };
    // Orange is stored here with alpha 0. An encoder that merely dropped the alpha would show it.
    QVERIFY2(near(decoded.pixelColor(20, 18), background), "the colour hidden under transparent pixels shows");
    QVERIFY(near(decoded.pixelColor(80, 18), QColor(20, 40, 220)));
    // Alpha 128 is close enough to one half for a plain average: over white the expected colour is
    // (137, 147, 237). Column 96 begins an 8-pixel block that holds only band pixels, so the
    // opaque part beside it does not blur its brightness.
    const QColor half((20 + background.red()) / 2, (40 + background.green()) / 2, (220 + background.blue()) / 2);
    QVERIFY2(near(decoded.pixelColor(96, 18), half), "a half transparent pixel is not half the background");
}

void TestEncode::png_keeps_alpha_and_colour()
{
    const QImage picture = pattern(40, 30, QImage::Format_RGBA8888);
    QImage decoded = decode(encode_ok(picture, ImageFormat::Png));
    QVERIFY(decoded.hasAlphaChannel());
    QCOMPARE(decoded.convertToFormat(QImage::Format_RGBA8888), picture);

    // Premultiplied pictures come out straight, with their colour.
    const QImage premultiplied = pattern(40, 30, QImage::Format_ARGB32_Premultiplied);
    decoded = decode(encode_ok(premultiplied, ImageFormat::Png));
    // Compared in premultiplied form because premultiplying rounds. The straight colours in the
    // file may differ slightly from the ones first drawn, but they must lead back to the same
    // premultiplied values.
    QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied), premultiplied);
}

void TestEncode::no_picture_is_an_error()
{
    const Result<Encoded> encoded = encode_picture(QImage(), {}, {});
    QVERIFY(!encoded.ok());
    // The save reports this text, so an error without words would not do.
    QVERIFY(!encoded.error().empty());
}

QTEST_GUILESS_MAIN(TestEncode)
#include "test_encode.moc"
