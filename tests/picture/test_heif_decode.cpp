// HEIC and AVIF through the one decoder: depth, alpha, the irot/imir turn, metadata, and
// damaged or oversized files refused before any pixel memory.

#include "fixtures.h"
#include "picture/container_walk.h"
#include "picture/decode.h"
#include "support/heif_fixture.h"

#include <QColorSpace>
#include <QTest>

#include <cmath>

using namespace quillora;
using namespace quillora::testing;
using quillora::fixture::HeifRequest;
using quillora::fixture::make_heif;

namespace {

// Four quadrants of distinct colours: where each lands shows the turn.
QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With an odd size the middle column or row goes to the right or lower quadrant.
            const bool right = x >= width / 2;
            const bool lower = y >= height / 2;
            // Alpha differs between quadrants as well (255, 64, 128, 255), so an alpha plane that
            // is dropped or misplaced lowers the score even if the colours are right.
            image.setPixel(x, y,
                lower ? (right ? qRgba(250, 250, 0, 255) : qRgba(0, 0, 250, 128))
                      : (right ? qRgba(0, 250, 0, 64) : qRgba(250, 0, 0, 255)));
        }
    return image;
}

// Peak signal to noise over the colour channels, 8-bit scale; alpha compared when both have it.
double psnr(const QImage& a, const QImage& b)
{
    // Converting both to four bytes a pixel lets the loop compare bytes directly, with alpha as
    // every fourth one. The bounds come from the first picture, so the caller must have checked
    // that the sizes match.
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888);
    double sum = 0;
    const int channels = a.hasAlphaChannel() && b.hasAlphaChannel() ? 4 : 3;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width() * 4; ++c) {
            if (c % 4 >= channels)
                continue;
            const double d = double(x.constScanLine(r)[c]) - double(y.constScanLine(r)[c]);
            sum += d * d;
        }
    // Averages over the channels that were counted, so results with and without alpha stay on one
    // scale.
    const double mse = sum / (double(x.width()) * x.height() * channels);
    // Identical pictures would divide by zero, so they get a fixed high score. The bound of 30
    // used below corresponds to a mean squared error of about 65, or roughly 8 levels a sample.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

QByteArray exif_with_artist(const char* artist)
{
    // A minimal little-endian TIFF block: header, one directory with a single entry, then the
    // text. The length 4 keeps the zero byte that belongs to the signature.
    QByteArray tiff("II*\0", 4);
    append_u32_le(tiff, 8);
    append_u16_le(tiff, 1);
    append_u16_le(tiff, 0x013b); // Artist
    append_u16_le(tiff, 2); // ASCII
    // The count includes the closing zero. TIFF stores values of up to four bytes inside the entry
    // itself, so the offset written next is right only for names of four characters or more.
    append_u32_le(tiff, std::uint32_t(std::strlen(artist) + 1));
    // The text starts at 26: 8 bytes of header, 2 for the entry count, 12 for the entry and 4 for
    // the link to the next directory, which is zero because none follows.
    append_u32_le(tiff, 26);
    append_u32_le(tiff, 0);
    tiff.append(artist, qsizetype(std::strlen(artist) + 1));
    return tiff;
}

const QByteArray kXmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"quillora-xmp-marker\"/>"
                        "</rdf:RDF></x:xmpmeta>";

// Sets just the pixels and the codec; the other settings keep their defaults until a test changes
// them.
HeifRequest request(const QImage& pixels, bool avif = false)
{
    HeifRequest r;
    r.pixels = pixels;
    r.avif = avif;
    return r;
}

// The offset of the first box of this type at or after `from`, walking inside boxes.
qsizetype find_box(const QByteArray& file, const char* type) { return file.indexOf(type) - 4; }

} // namespace

class TestHeifDecode : public QObject {
    Q_OBJECT

private slots:
    void decodes_depth_and_alpha_data()
    {
        QTest::addColumn<bool>("avif");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<int>("format");
        QTest::newRow("HEIC 8-bit") << false << 8 << false << int(QImage::Format_RGB888);
        QTest::newRow("HEIC 10-bit widened to 16") << false << 10 << false << int(QImage::Format_RGBX64);
        QTest::newRow("AVIF 8-bit") << true << 8 << false << int(QImage::Format_RGB888);
        QTest::newRow("AVIF 10-bit widened to 16") << true << 10 << false << int(QImage::Format_RGBX64);
        QTest::newRow("AVIF 12-bit widened to 16") << true << 12 << false << int(QImage::Format_RGBX64);
        QTest::newRow("AVIF with alpha") << true << 8 << true << int(QImage::Format_RGBA8888);
        QTest::newRow("AVIF 10-bit with alpha") << true << 10 << true << int(QImage::Format_RGBA64);
    }

    void decodes_depth_and_alpha()
    {
        QFETCH(bool, avif);
        QFETCH(int, bits);
        QFETCH(bool, alpha);
        QFETCH(int, format);
        const QImage source = quadrants(64, 48);
        HeifRequest asked = request(source, avif);
        asked.bits = bits;
        asked.alpha = alpha;
        const QByteArray file = make_heif(asked);
        // An empty result means that the fixture could not be made; stopping here keeps that apart
        // from a decoder failure.
        QVERIFY(!file.isEmpty());
        auto decoded = decode_picture_bytes(file);
        QVERIFY2(decoded.ok(), decoded.ok() ? "" : decoded.error().c_str());
        // Must precede psnr, which reads both pictures by the first one's dimensions.
        QCOMPARE(decoded->image.size(), source.size());
        QCOMPARE(int(decoded->image.format()), format);
        const double bound = 30.0; // lossy at quality 90 on flat quadrants
        const double measured = psnr(alpha ? source : source.convertToFormat(QImage::Format_RGB888), decoded->image);
        QVERIFY2(measured > bound, qPrintable(QString::number(measured)));
        if (bits > 8) { // the sample in the top bits, repeated below, so full scale stays full scale
            const auto* row = reinterpret_cast<const std::uint16_t*>(decoded->image.constScanLine(0));
            for (int c = 0; c < 4; ++c) {
                const unsigned sample = row[c] >> (16 - bits);
                // Checks the four 16-bit values of the first pixel. At 10 bits, sample 1023 gives
                // 1023 << 6 = 65472, and 1023 >> 4 = 63 fills the low bits, making 65535. At 12
                // bits the shifts are 4 and 8. Plain shifting would leave white at 65472.
                QCOMPARE(unsigned(row[c]), (sample << (16 - bits)) | (sample >> (2 * bits - 16)));
            }
        }
    }

    // The HEIC's irot/imir must give what the same EXIF orientation gives a JPEG.
    void transforms_turn_as_exif_orientation_does_data()
    {
        QTest::addColumn<int>("orientation");
        for (int orientation = 1; orientation <= 8; ++orientation)
            QTest::addRow("orientation %d", orientation) << orientation;
    }

    void transforms_turn_as_exif_orientation_does()
    {
        QFETCH(int, orientation);
        const QImage stored = quadrants(64, 32).convertToFormat(QImage::Format_RGB32);
        // The JPEG path serves as the reference: both files hold the same stored pixels, and only
        // the way the turn is recorded differs.
        auto jpeg = decode_picture_bytes(with_exif_orientation(encode(stored, "jpeg"), orientation));
        QVERIFY(jpeg.ok());
        HeifRequest turned = request(stored);
        turned.orientation = orientation;
        auto heic = decode_picture_bytes(make_heif(turned));
        QVERIFY2(heic.ok(), heic.ok() ? "" : heic.error().c_str());
        // Orientations 5 to 8 swap the sides, so 64 × 32 becomes 32 × 64. Equal sizes also make
        // the sample points below refer to the same places in both pictures.
        QCOMPARE(heic->image.size(), jpeg->image.size());
        // The centre of each quadrant, wherever the turn put it.
        const QImage a = heic->image.convertToFormat(QImage::Format_RGB32);
        const QImage b = jpeg->image.convertToFormat(QImage::Format_RGB32);
        for (const double fx : { 0.25, 0.75 })
            for (const double fy : { 0.25, 0.75 }) {
                const QPoint at(int(fx * a.width()), int(fy * a.height()));
                const QRgb x = a.pixel(at);
                const QRgb y = b.pixel(at);
                // The limit sums the three channel differences. Quadrant colours lie at least 250
                // apart, so 40 absorbs the loss of two codecs but not a quadrant in the wrong
                // place.
                QVERIFY2(
                    std::abs(qRed(x) - qRed(y)) + std::abs(qGreen(x) - qGreen(y)) + std::abs(qBlue(x) - qBlue(y)) < 40,
                    qPrintable(QStringLiteral("%1 vs %2").arg(x, 0, 16).arg(y, 0, 16)));
            }
    }

    void reads_exif_xmp_and_profile_data()
    {
        QTest::addColumn<bool>("avif");
        QTest::newRow("HEIC") << false;
        QTest::newRow("AVIF") << true;
    }

    void reads_exif_xmp_and_profile()
    {
        QFETCH(bool, avif);
        const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        HeifRequest described = request(quadrants(32, 32), avif);
        described.exif = exif_with_artist("Quillora Artist");
        described.xmp = kXmp;
        described.icc = icc;
        auto decoded = decode_picture_bytes(make_heif(described));
        QVERIFY(decoded.ok());
        // The block must begin directly with the TIFF signature, so the offset field that HEIF
        // puts before Exif data has to be gone.
        QVERIFY(decoded->metadata.exif.startsWith(QByteArray("II*\0", 4)));
        QVERIFY(decoded->metadata.exif.contains("Quillora Artist"));
        QVERIFY(decoded->metadata.xmp.contains("quillora-xmp-marker"));
        QCOMPARE(decoded->metadata.icc, icc);
        // Handing over the profile bytes is not enough: the image itself must carry the colour
        // space too.
        QCOMPARE(decoded->image.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    }

    void damaged_or_oversized_files_are_refused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        const QByteArray heic = make_heif(request(quadrants(64, 48)));
        const QByteArray avif = make_heif(request(quadrants(64, 48), true));
        const QString damaged = "the file is damaged or incomplete";
        QTest::newRow("HEIC cut in half") << heic.left(heic.size() / 2) << damaged;
        QTest::newRow("HEIC without its last bytes") << heic.left(heic.size() - 10) << damaged;
        QTest::newRow("AVIF cut in half") << avif.left(avif.size() / 2) << damaged;
        QTest::newRow("HEIC header only") << heic.left(40) << damaged;

        // Built from the good file with just the claimed size changed, so the error must name the
        // size and not report damage.
        QTest::newRow("HEIC claiming 100000 x 100000") << fixture::heif_claiming(heic, 100000,
            100000) << "the picture is too large: 100000 \u00d7 100000 pixels, more than the limit of 200 megapixels";
    }

    void damaged_or_oversized_files_are_refused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        const auto decoded = decode_picture_bytes(file);
        QVERIFY(!decoded.ok());
        QCOMPARE(QString::fromStdString(decoded.error()), reason);
    }

    // An item whose extent runs past the end is refused by the walk, before libheif reads it.
    void walk_refuses_extents_past_the_end()
    {
        const QByteArray heic = make_heif(request(quadrants(64, 48)));
        QVERIFY(declared_lengths_fit(heic, heic.size()));
        // One missing byte is enough, because the file's last extent reaches right to its end. The
        // shortened size is passed as the whole file's size; with the original size this would
        // count as a head and not as a cut file.
        QVERIFY(!declared_lengths_fit(heic.left(heic.size() - 1), heic.size() - 1));
        QByteArray lying = heic;
        // find_box steps back four bytes from the type name to the box's big-endian length, which
        // the next line overwrites with about 2 GB.
        const qsizetype meta = find_box(lying, "meta");
        qToBigEndian(std::uint32_t(0x7ffffff0), lying.data() + meta); // the meta box past the end
        QVERIFY(!declared_lengths_fit(lying, lying.size()));
        // The same file through the whole decoder must give the ordinary words for damage.
        QCOMPARE(QString::fromStdString(decode_picture_bytes(lying).error()), "the file is damaged or incomplete");
    }
};

QTEST_GUILESS_MAIN(TestHeifDecode)
#include "test_heif_decode.moc"
