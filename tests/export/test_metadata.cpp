/*
 * Takes picture metadata through a full round trip: read_metadata pulls the blocks out of encoded
 * bytes, encode_picture writes them beside a plain picture, and the result is searched for them
 * again. Sources come from the fixture helpers or are damaged here byte by byte. The output is
 * examined twice, as raw blocks through inspect and jpeg_segments and as a picture through Qt's
 * decoder. Warnings count as much as bytes: an intact source must give none, a damaged one at
 * least one.
 */
#include "export/encode.h"
#include "metadata/metadata.h"
#include "jpeg_segments.h"
#include "metadata_fixture.h"

#include <QImageReader>
#include <QTest>

using namespace quillora;

// QTest stores table cells by meta type, so addColumn and QFETCH need both enums declared. The
// macro must stand outside any namespace.
Q_DECLARE_METATYPE(quillora::MetadataPolicy)
Q_DECLARE_METATYPE(quillora::ImageFormat)

namespace {

// The working picture: upright, wider than high, as the decoder turned the sideways file.
const QSize kUpright(60, 40);

// The picture is given no colour space of its own, so it cannot be the source of a profile found
// in the output. One flat colour is enough, as no test here looks at pixel values.
QImage working_picture()
{
    QImage picture(kUpright, QImage::Format_RGBA8888);
    picture.fill(QColor(30, 160, 90, 255));
    return picture;
}

// QVERIFY leaves by a bare return and cannot stand in a function with a result. A failed encode is
// therefore printed and becomes an empty Encoded, and a caller that decodes it sees 0 x 0 instead
// of 60 x 40.
Encoded encode_warned(const PictureMetadata& metadata, ImageFormat format, MetadataPolicy policy)
{
    EncodeOptions options;
    options.format = format;
    options.metadata = policy;
    Result<Encoded> encoded = encode_picture(working_picture(), metadata, options);
    if (!encoded)
        qWarning("encode failed: %s", encoded.error().c_str());
    return encoded ? std::move(*encoded) : Encoded {};
}

// For tests that judge the bytes alone; the warnings of the encode are dropped here.
QByteArray encode_with(const PictureMetadata& metadata, ImageFormat format, MetadataPolicy policy)
{
    return encode_warned(metadata, format, policy).bytes;
}

// Decodes as a viewer would, obeying the orientation tag. If a quarter-turn tag were left on
// upright pixels, 60 x 40 would come back as 40 x 60, which the size checks catch.
QImage decode_turned(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

class TestMetadata : public QObject {
    Q_OBJECT
private slots:
    void reads_every_block();
    void reads_profile_of_other_formats_data();
    void reads_profile_of_other_formats();
    void carried_by_policy_data();
    void carried_by_policy();
    void source_without_metadata_gives_none_data();
    void source_without_metadata_gives_none();
    void unreadable_metadata_is_skipped_data();
    void unreadable_metadata_is_skipped();
    void maker_note_thumbnail_is_dropped();
    void profile_of_another_colour_model_stays_out();
    void oversized_xmp_never_stops_the_save();
};

void TestMetadata::reads_every_block()
{
    const auto [metadata, warning] = read_metadata(camera_jpeg(QSize(40, 60)));
    // Comparing with an empty string, rather than verifying emptiness, prints the warning's text
    // when the test fails.
    QCOMPARE(QString::fromStdString(one_line(warning)), QString());
    QCOMPARE(metadata.icc, fixture_profile());
    QVERIFY(!metadata.exif.isEmpty());
    QVERIFY(metadata.xmp.contains("Ada Lovelace"));
    QVERIFY(metadata.iptc.contains(kCaption));
}

void TestMetadata::reads_profile_of_other_formats_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("PNG iCCP chunk") << QByteArray("png");
    QTest::newRow("WebP ICCP chunk") << QByteArray("webp");
}

void TestMetadata::reads_profile_of_other_formats()
{
    QFETCH(QByteArray, format);
    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(Qt::red);
    picture.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // WebP support comes from a separate Qt plugin, so a missing writer skips the row instead of
    // failing it.
    if (!picture.save(&buffer, format.constData()))
        QSKIP("this Qt cannot write the format");
    const auto [metadata, warning] = read_metadata(bytes);
    QCOMPARE(metadata.icc, picture.colorSpace().iccProfile());
    QCOMPARE(QString::fromStdString(one_line(warning)), QString());
}

// The profile has no column because every row expects it. PNG repeats the first Safe row to show
// that the rule does not hang on the container.
void TestMetadata::carried_by_policy_data()
{
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<MetadataPolicy>("policy");
    QTest::addColumn<bool>("described"); // copyright, caption and camera kept
    QTest::addColumn<bool>("located"); // GPS position kept
    QTest::newRow("JPEG, safe: no position") << ImageFormat::Jpeg << MetadataPolicy::Safe << true << false;
    QTest::newRow("JPEG, all: with position") << ImageFormat::Jpeg << MetadataPolicy::All << true << true;
    QTest::newRow("JPEG, none: profile only") << ImageFormat::Jpeg << MetadataPolicy::None << false << false;
    QTest::newRow("PNG, safe: no position") << ImageFormat::Png << MetadataPolicy::Safe << true << false;
}

// The source is 40 x 60 and the picture encoded with its metadata is 60 x 40, so a size or
// orientation copied over unchanged would show.
void TestMetadata::carried_by_policy()
{
    QFETCH(ImageFormat, format);
    QFETCH(MetadataPolicy, policy);
    QFETCH(bool, described);
    QFETCH(bool, located);

    const PictureMetadata metadata = read_metadata(camera_jpeg(QSize(40, 60))).value;
    const auto [output, warning] = encode_warned(metadata, format, policy);
    QCOMPARE(QString::fromStdString(one_line(warning)), QString());
    const Found found = inspect(output);

    // The profile always travels, byte for byte, and Qt's own decoder finds it.
    QCOMPARE(found.icc, metadata.icc);
    const QImage decoded = decode_turned(output);
    QCOMPARE(decoded.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    // Upright pixels, upright tag: no viewer turns the picture again.
    QCOMPARE(decoded.size(), kUpright);

    // Comparing each lookup with the flag checks both ways: a kept tag must be present and a
    // dropped one absent.
    QCOMPARE(exif_text(found.exif, "Exif.Image.Copyright") == kCopyright, described);
    QCOMPARE(exif_text(found.exif, "Exif.Image.Make") == "Quillora Test Camera", described);
    QCOMPARE(found.iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Caption")) != found.iptc.end(), described);
    QCOMPARE(found.xmp.findKey(Exiv2::XmpKey("Xmp.dc.rights")) != found.xmp.end(), described);
    if (described) {
        QCOMPARE(exif_text(found.exif, "Exif.Image.Orientation"), std::string("1"));
        QCOMPARE(xmp_text(found.xmp, "Xmp.tiff.Orientation"), std::string("1"));
        QCOMPARE(exif_text(found.exif, "Exif.Photo.PixelXDimension"), std::to_string(kUpright.width()));
        QCOMPARE(exif_text(found.exif, "Exif.Photo.PixelYDimension"), std::to_string(kUpright.height()));
    } else {
        // Whole blocks must be empty here, so even one left holding nothing but an orientation
        // would fail.
        QVERIFY(found.exif.empty());
        QVERIFY(found.xmp.empty());
        QVERIFY(found.iptc.empty());
    }

    // A position can sit in EXIF and XMP at once; both must follow the policy, or one copy would
    // still give the place away.
    QCOMPARE(count_group(found.exif, "GPSInfo") > 0, located);
    QCOMPARE(found.xmp.findKey(Exiv2::XmpKey("Xmp.exif.GPSLatitude")) != found.xmp.end(), located);
    // The thumbnail shows the picture without its watermark: never carried.
    QCOMPARE(count_group(found.exif, "Thumbnail"), 0);
    QCOMPARE(Exiv2::ExifThumbC(found.exif).copy().size_, 0);
    // MPF, carried in APP2, is the index of further pictures appended to a JPEG, often previews.
    // Other formats have no such segment.
    if (format == ImageFormat::Jpeg)
        QVERIFY(!has_segment(jpeg_segments(output), 0xE2, "MPF"));
}

void TestMetadata::source_without_metadata_gives_none_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::newRow("plain JPEG") << plain_jpeg(QSize(30, 20));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB888).save(&buffer, "PNG");
    }
    QTest::newRow("plain PNG") << png;
    QTest::newRow("not a picture at all") << QByteArray("just some words, no picture");
    QTest::newRow("empty file") << QByteArray();
}

// Having nothing to read is no fault: plain text and an empty file are as silent as a plain
// picture.
void TestMetadata::source_without_metadata_gives_none()
{
    QFETCH(QByteArray, source);
    const auto [metadata, warning] = read_metadata(source);
    QVERIFY(metadata.empty());
    QCOMPARE(QString::fromStdString(one_line(warning)), QString());

    const QByteArray output = encode_with(metadata, ImageFormat::Jpeg, MetadataPolicy::Safe);
    // APP1 to APP15 are 0xE1 to 0xEF. APP0, 0xE0, stays allowed because it holds the JFIF header.
    for (const JpegSegment& segment : jpeg_segments(output))
        QVERIFY2(segment.marker < 0xE1 || segment.marker > 0xEF, qPrintable(QString::number(segment.marker, 16)));
}

void TestMetadata::unreadable_metadata_is_skipped_data()
{
    QTest::addColumn<QByteArray>("source");
    // False means that the profile is not checked, not that it must be missing.
    QTest::addColumn<bool>("profile_survives");
    const QByteArray good = camera_jpeg(QSize(40, 60));
    // Offsets below count from the E of the identifier. It takes 6 bytes; the TIFF header after it
    // has its byte order at +6 and the offset of its first directory at +10.
    const qsizetype exif_at = good.indexOf("Exif\0\0", 0);
    // Without a match exif_at would be -1 and the edits would hit unrelated bytes, such as 9 for
    // the directory offset.
    QVERIFY(exif_at > 0);

    // The TIFF header inside the EXIF block announces an impossible first directory.
    QByteArray bad_offset = good;
    // Read big-endian this is 0x7FFFFFF0, little-endian 0xF0FFFF7F. Both lie far past the end of
    // the file, so the row works for either byte order.
    const char far_away[] = { '\x7f', '\xff', '\xff', '\xf0' };
    // Four bytes replace four, so the segment lengths stay true and only the EXIF block is broken.
    bad_offset.replace(exif_at + 6 + 4, 4, far_away, 4);
    QTest::newRow("EXIF directory out of range") << bad_offset << true;

    // Its byte-order mark is neither II nor MM.
    QByteArray bad_order = good;
    bad_order.replace(exif_at + 6, 2, "QQ", 2);
    QTest::newRow("EXIF byte order unknown") << bad_order << true;

    // Leaves 34 bytes of TIFF data behind the identifier, less than the segment's length promises.
    QTest::newRow("cut off inside the metadata") << good.left(exif_at + 40) << false;
    // A WebP-looking head whose lengths throw while the format is told apart (found by fuzzing).
    QTest::newRow("format check throws") << QByteArray("\0\0\1\nftyp<svg0\xe3", 14) << false;
}

void TestMetadata::unreadable_metadata_is_skipped()
{
    QFETCH(QByteArray, source);
    QFETCH(bool, profile_survives);
    // Declared before the try block because the checks after it need both; a structured binding
    // would end with the block.
    Warnings warning;
    PictureMetadata metadata;
    try {
        Warned<PictureMetadata> read = read_metadata(source);
        metadata = std::move(read.value);
        warning = std::move(read.warnings);
    } catch (...) {
        QFAIL("read_metadata let an exception out");
    }
    QVERIFY2(!warning.empty(), "no warning for standard error");
    if (profile_survives)
        QCOMPARE(metadata.icc, fixture_profile());
    // What was read still saves.
    const QByteArray output = encode_with(metadata, ImageFormat::Jpeg, MetadataPolicy::Safe);
    QCOMPARE(decode_turned(output).size(), kUpright);
}

void TestMetadata::maker_note_thumbnail_is_dropped()
{
    const QByteArray source = maker_note_jpeg();
    QVERIFY(inspect(source).exif.findKey(Exiv2::ExifKey("Exif.Olympus.ThumbnailImage")) != inspect(source).exif.end());
    const Found found = inspect(encode_with(read_metadata(source).value, ImageFormat::Jpeg, MetadataPolicy::Safe));
    QVERIFY(found.exif.findKey(Exiv2::ExifKey("Exif.Olympus.ThumbnailImage")) == found.exif.end());
    // Dropping the entire maker note would pass the check above but fail here: only the thumbnail
    // may go.
    QCOMPARE(exif_text(found.exif, "Exif.Olympus.Quality"), std::string("2"));
}

void TestMetadata::profile_of_another_colour_model_stays_out()
{
    // A grey profile says nothing true about RGB pixels.
    PictureMetadata metadata;
    metadata.icc = fixture_profile();
    // Bytes 16 to 19 of an ICC header name the colour model of the data. Replacing four with four
    // keeps the profile's size right.
    metadata.icc.replace(16, 4, "GRAY");
    const QByteArray output = encode_with(metadata, ImageFormat::Jpeg, MetadataPolicy::Safe);
    QVERIFY(!has_segment(jpeg_segments(output), 0xE2, "ICC_PROFILE"));
    QVERIFY(!decode_turned(output).colorSpace().isValid());
}

void TestMetadata::oversized_xmp_never_stops_the_save()
{
    // More XMP than one JPEG segment holds: it goes, the rest stays.
    PictureMetadata metadata = read_metadata(camera_jpeg(QSize(40, 60))).value;
    Exiv2::XmpData xmp;
    Exiv2::XmpParser::decode(xmp, metadata.xmp.toStdString());
    // A JPEG segment states its length in 16 bits, at most 65535, so 70,000 characters overflow it
    // before any markup is added.
    xmp["Xmp.dc.description"] = std::string(70'000, 'x');
    std::string packet;
    // encode returns 0 on success. Unchecked, a failure could leave an empty packet, and the
    // missing XMP below would prove nothing.
    QCOMPARE(Exiv2::XmpParser::encode(packet, xmp), 0);
    metadata.xmp = QByteArray::fromStdString(packet);

    const auto [output, warning] = encode_warned(metadata, ImageFormat::Jpeg, MetadataPolicy::Safe);
    QCOMPARE(decode_turned(output).size(), kUpright);
    const Found found = inspect(output);
    QCOMPARE(found.icc, fixture_profile());
    QCOMPARE(exif_text(found.exif, "Exif.Image.Copyright"), std::string(kCopyright));
    QVERIFY(found.xmp.empty());
    QVERIFY2(QString::fromStdString(one_line(warning)).contains("XMP"), one_line(warning).c_str());
}

// QImage and its readers need no GUI application, so this runs without a display.
QTEST_GUILESS_MAIN(TestMetadata)
#include "test_metadata.moc"
