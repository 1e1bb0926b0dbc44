// Every input format through every output format: the size and orientation kept, the EXIF,
// XMP and colour profile kept, and the pixels close to the decoded input (PSNR over a bound per
// output).

#include "export/encode.h"
#include "picture/decode.h"
#include "support/dng_fixture.h"
#include "support/heif_fixture.h"

#include <QColorSpace>
#include <QTest>

#include <cmath>

using namespace quillora;

namespace {

// Both decodes search the EXIF for this text as raw bytes, so the block may be rewritten on the
// way as long as the artist survives.
constexpr const char* kArtist = "Quillora Round Trip";
// The dc:format value is the marker the test searches for; the packet need not come back byte for
// byte.
const QByteArray kXmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"quillora-round-trip\"/>"
                        "</rdf:RDF></x:xmpmeta>";

// Smooth colour ramps: the kind of content lossy coders keep well, so a bound can be tight.
QImage source_picture()
{
    // The sides differ so that a quarter turn shows in the size. Red runs 40 to 230, green 60 to
    // 186 and blue 200 to 105, so no channel wraps.
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 + x * 2, 60 + y * 2, 200 - x));
    return image;
}

// A minimal little-endian TIFF block with one IFD entry, Artist (0x013b, ASCII). The text sits at
// offset 26: 8 bytes of header, 2 of entry count, 12 of entry and 4 of next-IFD offset. An added
// entry moves it by 12. The length, 20, counts the closing NUL.
QByteArray exif_with_artist()
{
    using fixture::le16;
    using fixture::le32;
    const QByteArray artist = QByteArray(kArtist) + '\0';
    return QByteArray("II*\0", 4) + le32({ 8 }) + le16({ 1 }) + le16({ 0x013b, 2 }) + le32({ artist.size(), 26 })
        + le32({ 0 }) + artist;
}

enum class Input { Jpeg, Png, Tiff, Webp, Heic, HeicTurned, Avif, Dng };

// A wide-gamut profile, as phones and editors write: a profile lost on the way reads as sRGB.
const QColorSpace kProfile(QColorSpace::DisplayP3);

QByteArray input_file(Input input)
{
    const QImage source = source_picture();
    PictureMetadata metadata;
    metadata.exif = exif_with_artist();
    metadata.xmp = kXmp;
    metadata.icc = kProfile.iccProfile();
    // A failed encode gives empty bytes, which the test rejects before decoding.
    const auto ours = [&](ImageFormat format) {
        EncodeOptions options;
        options.format = format;
        options.quality = 95;
        options.metadata = MetadataPolicy::All;
        auto bytes = encode_picture(source, metadata, options);
        return bytes ? bytes->bytes : QByteArray();
    };
    fixture::HeifRequest heif;
    heif.pixels = source;
    heif.exif = metadata.exif;
    heif.xmp = metadata.xmp;
    heif.icc = metadata.icc;
    switch (input) {
    case Input::Jpeg:
        return ours(ImageFormat::Jpeg);
    case Input::Png:
        return ours(ImageFormat::Png);
    case Input::Tiff:
        return ours(ImageFormat::Tiff);
    case Input::Webp:
        return ours(ImageFormat::Webp);
    case Input::Heic:
        return fixture::make_heif(heif);
    case Input::HeicTurned:
        // Orientation 6 is a quarter turn, so the 96 x 64 pixels must decode as 64 x 96.
        heif.orientation = 6;
        return fixture::make_heif(heif);
    case Input::Avif:
        heif.avif = true;
        return fixture::make_heif(heif);
    case Input::Dng:
        // Only the artist is handed over here, not the XMP or the profile, hence the test's
        // separate expectations for DNG.
        return fixture::make_dng(source, 1, kArtist);
    }
    return {};
}

// Both pictures must have the same size, since the loops take their limits from the first alone;
// the caller compares sizes beforehand. An error of 4 in every channel gives a mean square of 16
// and about 36.1 dB.
double psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width() * 3; ++c) {
            const double d = double(x.constScanLine(r)[c]) - double(y.constScanLine(r)[c]);
            sum += d * d;
        }
    const double mse = sum / (double(x.width()) * x.height() * 3);
    // Equal pictures would divide by zero; 99 stands for them and passes every bound in the table.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// Each row builds its input in memory, decodes it, encodes the result and decodes that again. The
// first decode is checked before encoding, so a loss there is not blamed on the output format.
class TestFormatRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void every_input_to_every_output_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("output");
        QTest::addColumn<bool>("has_xmp");
        QTest::addColumn<double>("bound");
        const std::pair<const char*, Input> inputs[] = { { "JPEG", Input::Jpeg }, { "PNG", Input::Png },
            { "TIFF", Input::Tiff }, { "WebP", Input::Webp }, { "HEIC", Input::Heic },
            { "HEIC turned", Input::HeicTurned }, { "AVIF", Input::Avif }, { "DNG", Input::Dng } };
        // Lossy outputs at quality 90 on smooth ramps; lossless ones give the 8-bit pixels back.
        const std::tuple<const char*, ImageFormat, double> outputs[] = { { "JPEG", ImageFormat::Jpeg, 36.0 },
            { "PNG", ImageFormat::Png, 60.0 }, { "WebP", ImageFormat::Webp, 34.0 }, { "AVIF", ImageFormat::Avif, 34.0 },
            { "TIFF", ImageFormat::Tiff, 60.0 } };
        // Eight inputs by five outputs make 40 rows. The enums travel as int and are cast back in
        // the test.
        for (const auto& [in_name, input] : inputs)
            for (const auto& [out_name, output, bound] : outputs)
                QTest::addRow("%s to %s", in_name, out_name)
                    << int(input) << int(output) << (input != Input::Dng) << bound;
    }

    void every_input_to_every_output()
    {
        QFETCH(int, input);
        QFETCH(int, output);
        QFETCH(bool, has_xmp);
        QFETCH(double, bound);
        const QByteArray file = input_file(Input(input));
        QVERIFY(!file.isEmpty());
        const auto decoded = decode_picture_bytes(file);
        // The message may be evaluated even when the check passes, so error() is asked for only on
        // failure.
        QVERIFY2(decoded.ok(), decoded.ok() ? "" : decoded.error().c_str());
        const QSize expected = Input(input) == Input::HeicTurned ? QSize(64, 96) : QSize(96, 64);
        QCOMPARE(decoded->image.size(), expected);
        QVERIFY(decoded->metadata.exif.contains(kArtist));
        // Compared both ways: a DNG row also fails if the marker turns up.
        QCOMPARE(decoded->metadata.xmp.contains("quillora-round-trip"), has_xmp);
        // A developed RAW is sRGB whatever its file says; every other input keeps its profile.
        const bool has_profile = Input(input) != Input::Dng;
        QCOMPARE(QColorSpace::fromIccProfile(decoded->metadata.icc) == kProfile, has_profile);

        EncodeOptions options;
        options.format = ImageFormat(output);
        // The metadata policy stays at its default, so the checks below also require that default
        // to keep EXIF, XMP and profile.
        options.quality = 90;
        const auto encoded = encode_picture(decoded->image, decoded->metadata, options);
        QVERIFY2(encoded.ok(), encoded.ok() ? "" : encoded.error().c_str());
        QVERIFY2(encoded->warnings.empty(), one_line(encoded->warnings).c_str());

        const auto again = decode_picture_bytes(encoded->bytes);
        QVERIFY2(again.ok(), again.ok() ? "" : again.error().c_str());
        // Upright once: the output says orientation 1, so it is not turned a second time.
        QCOMPARE(again->image.size(), expected);
        QVERIFY(again->metadata.exif.contains(kArtist));
        QCOMPARE(again->metadata.xmp.contains("quillora-round-trip"), has_xmp);
        QCOMPARE(QColorSpace::fromIccProfile(again->metadata.icc) == kProfile, has_profile);
        // Measured against the decoded input, not the source ramps, so loss from making the input
        // does not count against the output.
        const double measured = psnr(again->image, decoded->image);
        QVERIFY2(measured > bound, qPrintable(QStringLiteral("PSNR %1 dB, bound %2").arg(measured).arg(bound)));
    }
};

QTEST_GUILESS_MAIN(TestFormatRoundTrip)
#include "test_format_round_trip.moc"
