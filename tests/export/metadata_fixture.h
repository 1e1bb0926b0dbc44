/*
 * Builds small JPEGs with known metadata in memory and takes encoded bytes apart again, so export
 * tests can compare what went in with what came out. plain_jpeg supplies the pixels; the camera
 * and maker note builders open them with Exiv2, fill the metadata containers, attach them and
 * return the rewritten bytes. inspect does the reverse and returns a Found, whose parts the small
 * helpers at the end query.
 */
#pragma once

#include "metadata/exiv2_session.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>

#include <cstdint>

// What the fixture photograph says about itself.
inline constexpr const char* kCopyright = "Ada Lovelace, all rights reserved";
inline constexpr const char* kCaption = "Harbour at dawn";

inline QByteArray plain_jpeg(QSize size, QColor colour = QColor(90, 140, 200))
{
    QImage picture(size, QImage::Format_RGB888);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.write(picture);
    return bytes;
}

inline QByteArray fixture_profile() { return QColorSpace(QColorSpace::AdobeRgb).iccProfile(); }

// A camera JPEG of the given stored size: EXIF turned sideways (orientation 6) with a
// copyright, a GPS position and a thumbnail; XMP with the same; IPTC with a caption;
// an Adobe RGB colour profile.
inline QByteArray camera_jpeg(QSize size, const QByteArray& extra_comment = {})
{
    const QByteArray pixels = plain_jpeg(size);
    auto image = quillora::open_in_memory(pixels);

    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Quillora Test Camera";
    // The C++ type decides the stored EXIF type: a 16-bit value here, 32-bit ones for the
    // dimensions below.
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
    exif["Exif.Image.Copyright"] = kCopyright;
    // These are the stored dimensions, before the turn: a 40 x 30 file with orientation 6 is meant
    // to be shown as 30 x 40.
    exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(size.width());
    exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(size.height());
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    // The empty value fixes the type, so setValue parses the text as three fractions: 48 degrees,
    // 51 minutes and 2400/100 = 24 seconds. 24 seconds are 0.4 minutes, hence 48,51.4N in the XMP
    // below.
    exif["Exif.GPSInfo.GPSLatitude"] = Exiv2::URationalValue();
    exif["Exif.GPSInfo.GPSLatitude"].setValue("48/1 51/1 2400/100");
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    exif["Exif.GPSInfo.GPSLongitude"] = Exiv2::URationalValue();
    exif["Exif.GPSInfo.GPSLongitude"].setValue("2/1 17/1 4000/100");
    if (!extra_comment.isEmpty())
        exif["Exif.Photo.UserComment"] = "charset=Ascii " + extra_comment.toStdString();
    // Red and 16 x 12, so it cannot be mistaken for the main picture. ExifThumb writes into `exif`
    // itself, so this must happen before setExifData copies the container.
    const QByteArray thumbnail = plain_jpeg(QSize(16, 12), Qt::red);
    Exiv2::ExifThumb(exif).setJpegThumbnail(
        reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()), static_cast<long>(thumbnail.size()));
    image->setExifData(exif);

    Exiv2::XmpData xmp;
    xmp["Xmp.dc.rights"] = kCopyright;
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.exif.GPSLatitude"] = "48,51.4N";
    xmp["Xmp.exif.GPSLongitude"] = "2,17.666667E";
    image->setXmpData(xmp);

    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Caption"] = kCaption;
    iptc["Iptc.Application2.Copyright"] = kCopyright;
    image->setIptcData(iptc);

    const QByteArray profile = fixture_profile();
    Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(profile.constData()), static_cast<long>(profile.size()));
    image->setIccProfile(icc);
    // One write after all four blocks are set; anything set later would be missing from the
    // returned bytes.
    image->writeMetadata();
    return quillora::io_bytes(*image);
}

// A camera JPEG whose maker note carries its own thumbnail beside an ordinary setting.
inline QByteArray maker_note_jpeg()
{
    const QByteArray pixels = plain_jpeg(QSize(40, 30));
    auto image = quillora::open_in_memory(pixels);
    Exiv2::ExifData exif;
    // Exiv2 uses the make to recognise whose maker note it is reading, so this text has to fit the
    // Exif.Olympus keys below.
    exif["Exif.Image.Make"] = "OLYMPUS IMAGING CORP.";
    exif["Exif.Image.Model"] = "E-M5";
    exif["Exif.Olympus.Quality"] = static_cast<std::uint16_t>(2);
    const QByteArray thumbnail = plain_jpeg(QSize(16, 12), Qt::red);
    exif["Exif.Olympus.ThumbnailImage"] = Exiv2::DataValue(
        reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()), static_cast<long>(thumbnail.size()));
    image->setExifData(exif);
    image->writeMetadata();
    return quillora::io_bytes(*image);
}

// What exiv2 finds in encoded bytes, for the checks.
struct Found {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    // Stays empty when the file has no colour profile.
    QByteArray icc;
};

inline Found inspect(const QByteArray& bytes)
{
    auto image = quillora::open_in_memory(bytes);
    image->readMetadata();
    // Copies the containers, since the image they belong to is gone when the function returns.
    Found found { image->exifData(), image->xmpData(), image->iptcData(), {} };
    if (image->iccProfileDefined())
        found.icc = QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_), image->iccProfile()->size_);
    return found;
}

// Compares the middle part of the key, such as GPSInfo in Exif.GPSInfo.GPSLatitude. A group that
// is absent counts 0.
inline int count_group(const Exiv2::ExifData& exif, const std::string& group)
{
    int count = 0;
    for (const auto& datum : exif)
        count += datum.groupName() == group ? 1 : 0;
    return count;
}

// A missing key and an empty value both give an empty string. A key name Exiv2 does not know makes
// ExifKey throw.
inline std::string exif_text(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : it->toString();
}

// A text with a language, such as Xmp.dc.rights, comes back with its lang prefix, so look for the
// value within the result.
inline std::string xmp_text(const Exiv2::XmpData& xmp, const char* key)
{
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    return it == xmp.end() ? std::string() : it->toString();
}
