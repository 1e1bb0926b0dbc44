// Camera RAW through the one decoder: a DNG made here is developed in its own colours,
// upright by its orientation, with its EXIF; damaged and oversized ones are refused.

#include "fixtures.h"
#include "picture/container_walk.h"
#include "picture/decode.h"
#include "support/dng_fixture.h"

#include <QTest>

using namespace quillora;
using namespace quillora::testing;
using quillora::fixture::make_dng;

namespace {

// The order is part of the test: index 0 to 3 is reading order, relied on by quadrants() to paint
// and by nearest() to answer.
const QRgb kColours[4] = { qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(30, 40, 210), qRgb(200, 200, 190) };

// The index is 2 for the lower half plus 1 for the right half: in a 64 x 48 image, pixel (40, 30)
// gets 2 + 1 = 3. With an odd size the middle line belongs to the lower or right part.
QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, kColours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)]);
    return image;
}

// Which of the four colours a pixel is nearest to.
int nearest(QRgb pixel)
{
    int best = 0;
    int best_distance = INT_MAX;
    for (int i = 0; i < 4; ++i) {
        // The distance is the sum of the three channel differences. The four colours lie far
        // apart, so the shifts caused by RAW development or JPEG compression do not change the
        // answer.
        const int d = std::abs(qRed(pixel) - qRed(kColours[i])) + std::abs(qGreen(pixel) - qGreen(kColours[i]))
            + std::abs(qBlue(pixel) - qBlue(kColours[i]));
        // The strict comparison gives a tie to the lower index.
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// The quadrant colours at the centres of the four quarters, reading order.
QList<int> quarter_colours(const QImage& picture)
{
    // RAW results have 16 bits per channel, so both kinds of picture are brought to 8 bits before
    // sampling.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QList<int> out;
    // For 64 x 48 the points are (16, 12), (48, 12), (16, 36) and (48, 36), far from the borders
    // where interpolation mixes neighbouring colours.
    for (const double fy : { 0.25, 0.75 })
        for (const double fx : { 0.25, 0.75 })
            out << nearest(rgb.pixel(int(fx * rgb.width()), int(fy * rgb.height())));
    return out;
}

// Success is turned into a marker text, so a file that should be refused but decodes fails the
// comparison with a readable value.
QString error_of(const QByteArray& file)
{
    const auto decoded = decode_picture_bytes(file);
    return decoded.ok() ? QStringLiteral("<decoded>") : QString::fromStdString(decoded.error());
}

} // namespace

class TestRawDecode : public QObject {
    Q_OBJECT

private slots:
    void develops_in_its_own_colours_with_its_exif()
    {
        const auto decoded = decode_picture_bytes(make_dng(quadrants(64, 48)));
        QVERIFY2(decoded.ok(), decoded.ok() ? "" : decoded.error().c_str());
        QCOMPARE(decoded->image.size(), QSize(64, 48));
        // This format marks the RAW path; a_plain_tiff_is_not_developed relies on the same sign to
        // show that the path was not taken.
        QCOMPARE(decoded->image.format(), QImage::Format_RGBX64);
        QCOMPARE(quarter_colours(decoded->image), (QList<int> { 0, 1, 2, 3 }));
        QVERIFY(decoded->metadata.exif.contains("Quillora Test Artist"));
    }

    void turns_upright_as_a_jpeg_with_the_same_orientation_data()
    {
        QTest::addColumn<int>("orientation");
        for (int orientation = 1; orientation <= 8; ++orientation)
            QTest::addRow("orientation %d", orientation) << orientation;
    }

    void turns_upright_as_a_jpeg_with_the_same_orientation()
    {
        QFETCH(int, orientation);
        // The sides differ, so orientations 5 to 8 must turn 64 x 32 into 32 x 64.
        const QImage stored = quadrants(64, 32);
        // The JPEG holds the same stored pixels and the same orientation value, so it serves as
        // the reference and no table of expected turns is needed.
        const auto jpeg = decode_picture_bytes(with_exif_orientation(encode(stored, "jpeg"), orientation));
        const auto raw = decode_picture_bytes(make_dng(stored, orientation));
        QVERIFY(jpeg.ok());
        QVERIFY2(raw.ok(), raw.ok() ? "" : raw.error().c_str());
        QCOMPARE(raw->image.size(), jpeg->image.size());
        // Colours are compared by quarter because development and compression both change exact
        // pixel values.
        QCOMPARE(quarter_colours(raw->image), quarter_colours(jpeg->image));
    }

    void damaged_or_oversized_files_are_refused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        const QByteArray dng = make_dng(quadrants(64, 48));
        const QString damaged = "the file is damaged or incomplete";
        QTest::newRow("DNG without the end of its sensor data") << dng.left(dng.size() - 100) << damaged;
        QTest::newRow("DNG cut inside its directory") << dng.left(60) << damaged;

        // 20000 × 20000 declared, with a strip that fits the file.
        using namespace quillora::fixture;
        // The strip holds 64 bytes and the directories below declare 64, so the sensor data itself
        // gives no reason for refusal.
        const QByteArray strip(64, '\0');
        // Each entry is tag, type, count and value: 256 and 257 are width and height. 20000 x
        // 20000 is 400 megapixels, twice the limit, and must be refused on the declared size
        // alone. The explicit length of 4 keeps bytes after a zero, where a plain literal would
        // end.
        const QByteArray huge
            = tiff_with({ { 256, 4, 1, le32({ 20000 }) }, { 257, 4, 1, le32({ 20000 }) }, { 258, 3, 1, le16({ 16 }) },
                            { 259, 3, 1, le16({ 1 }) }, { 262, 3, 1, le16({ 32803 }) }, { 273, 4, 1, {} },
                            { 277, 3, 1, le16({ 1 }) }, { 279, 4, 1, le32({ 64 }) }, { 33421, 3, 2, le16({ 2, 2 }) },
                            { 33422, 1, 4, QByteArray("\0\1\1\2", 4) }, { 50706, 1, 4, QByteArray("\1\4\0\0", 4) } },
                strip);
        QTest::newRow("DNG claiming 20000 x 20000")
            << huge << "the picture is too large: 20000 \u00d7 20000 pixels, more than the limit of 200 megapixels";

        // A sub-directory (where most cameras keep the sensor data) past the end.
        const QByteArray lost_sub
            = tiff_with({ { 256, 4, 1, le32({ 8 }) }, { 257, 4, 1, le32({ 8 }) }, { 271, 2, 4, QByteArray("Cam", 4) },
                            { 273, 4, 1, {} }, { 279, 4, 1, le32({ 64 }) }, { 330, 4, 1, le32({ 1 << 20 }) } },
                strip);
        // Tag 330 points to offset 1 << 20, which is 1,048,576, far beyond the end of this small
        // file.
        QTest::newRow("RAW whose sub-directory lies past the end") << lost_sub << damaged;
    }

    // The walk follows a RAW's sub-directories, where a plain TIFF's first directory is enough.
    void walk_follows_raw_sub_directories()
    {
        using namespace quillora::fixture;
        const QByteArray strip(64, '\0');
        const std::vector<DngEntry> plain { { 256, 4, 1, le32({ 8 }) }, { 257, 4, 1, le32({ 8 }) }, { 273, 4, 1, {} },
            { 279, 4, 1, le32({ 64 }) } };
        // The RAW variant is the plain directory plus a camera make and a sub-directory pointer,
        // so a different outcome comes from these two entries.
        std::vector<DngEntry> raw = plain;
        raw.push_back({ 271, 2, 4, QByteArray("Cam", 4) });
        // This entry must stay last, because raw.back() replaces it below.
        raw.push_back({ 330, 4, 1, le32({ 1 << 20 }) });
        const QByteArray lost = tiff_with(raw, strip);
        QVERIFY(!declared_lengths_fit(lost, lost.size()));
        raw.back() = { 330, 4, 1, le32({ 8 }) }; // the first directory again: a loop, walked once
        const QByteArray looped = tiff_with(raw, strip);
        // A walk that did not remember where it had been would never return from this call.
        QVERIFY(declared_lengths_fit(looped, looped.size()));
        const QByteArray dng = make_dng(quadrants(16, 16));
        // A complete DNG has to pass as well, so that the check does not simply refuse RAW files.
        QVERIFY(declared_lengths_fit(dng, dng.size()));
    }

    void damaged_or_oversized_files_are_refused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        // The whole text is compared, so each file must be refused for its own reason.
        QCOMPARE(error_of(file), reason);
    }

    // A plain TIFF is still Qt's, not LibRaw's.
    void a_plain_tiff_is_not_developed()
    {
        const auto decoded = decode_picture_bytes(encode(quadrants(32, 32), "tiff"));
        QVERIFY(decoded.ok());
        // TIFF and DNG share the same container, so the result's format is what tells which
        // decoder ran.
        QVERIFY(decoded->image.format() != QImage::Format_RGBX64);
        QCOMPARE(quarter_colours(decoded->image), (QList<int> { 0, 1, 2, 3 }));
    }
};

QTEST_GUILESS_MAIN(TestRawDecode)
#include "test_raw_decode.moc"
