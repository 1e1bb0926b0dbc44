#pragma once

// A small DNG made in code: one uncompressed 16-bit RGGB sensor directory with the DNG tags
// LibRaw needs to develop it (colour matrix, neutral, white level), an orientation and an
// artist. Its sensor holds the linear light of an sRGB picture, so the camera's space is
// linear sRGB and developing gives the picture back in its own colours.

#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillora::fixture {

struct DngEntry {
    std::uint16_t tag;
    std::uint16_t type; // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
    std::uint32_t count;
    QByteArray values; // little-endian
};

inline QByteArray le16(std::initializer_list<unsigned> values)
{
    QByteArray out;
    for (const unsigned v : values) {
        char b[2];
        qToLittleEndian(std::uint16_t(v), b);
        out.append(b, 2);
    }
    return out;
}

inline QByteArray le32(std::initializer_list<std::int64_t> values)
{
    QByteArray out;
    for (const std::int64_t v : values) {
        char b[4];
        qToLittleEndian(std::uint32_t(v), b);
        out.append(b, 4);
    }
    return out;
}

// Rationals with a denominator of 10000.
inline QByteArray rationals(std::initializer_list<double> values)
{
    QByteArray out;
    for (const double v : values)
        out += le32({ std::int64_t(std::lround(v * 10000)), 10000 });
    return out;
}

inline QByteArray tiff_with(std::vector<DngEntry> entries, const QByteArray& strip, std::uint16_t strip_tag = 273)
{
    std::sort(entries.begin(), entries.end(), [](const DngEntry& a, const DngEntry& b) { return a.tag < b.tag; });
    const std::uint32_t directory_size = 2 + 12 * std::uint32_t(entries.size()) + 4;
    std::uint32_t data_at = 8 + directory_size;
    QByteArray directory = le16({ unsigned(entries.size()) });
    QByteArray data;
    for (const DngEntry& e : entries) {
        directory += le16({ e.tag, e.type }) + le32({ e.count });
        QByteArray values = e.tag == strip_tag ? le32({ 0 }) : e.values; // patched below
        if (values.size() <= 4) {
            values.resize(4, '\0');
            directory += values;
        } else {
            directory += le32({ data_at + std::uint32_t(data.size()) });
            data += values;
            if (data.size() % 2)
                data += '\0';
        }
    }
    directory += le32({ 0 });
    const std::uint32_t strip_at = data_at + std::uint32_t(data.size());
    QByteArray file = QByteArray("II*\0", 4) + le32({ 8 }) + directory + data + strip;
    // The strip offset, in its entry.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].tag == strip_tag)
            qToLittleEndian(strip_at, file.data() + 8 + 2 + 12 * qsizetype(i) + 8);
    return file;
}

inline double linear_light(int v8)
{
    const double v = v8 / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The DNG of a picture (its width and height even), stored upright or with an EXIF orientation.
inline QByteArray make_dng(const QImage& picture, int orientation = 1, const char* artist = "Quillora Test Artist")
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width();
    const int h = rgb.height();
    QByteArray strip(qsizetype(w) * h * 2, Qt::Uninitialized);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = rgb.pixel(x, y);
            const int site = (y % 2) * 2 + (x % 2); // R G / G B
            const int v8 = site == 0 ? qRed(p) : site == 3 ? qBlue(p) : qGreen(p);
            qToLittleEndian(
                std::uint16_t(std::lround(linear_light(v8) * 60000)), strip.data() + 2 * (qsizetype(y) * w + x));
        }
    const QByteArray artist_text = QByteArray(artist) + '\0';
    std::vector<DngEntry> entries {
        { 254, 4, 1, le32({ 0 }) },
        { 256, 4, 1, le32({ w }) },
        { 257, 4, 1, le32({ h }) },
        { 258, 3, 1, le16({ 16 }) },
        { 259, 3, 1, le16({ 1 }) },
        { 262, 3, 1, le16({ 32803 }) },
        { 271, 2, 9, QByteArray("Quillora", 9) },
        { 272, 2, 5, QByteArray("Test", 5) },
        { 273, 4, 1, {} },
        { 274, 3, 1, le16({ unsigned(orientation) }) },
        { 277, 3, 1, le16({ 1 }) },
        { 278, 4, 1, le32({ h }) },
        { 279, 4, 1, le32({ strip.size() }) },
        { 284, 3, 1, le16({ 1 }) },
        { 315, 2, std::uint32_t(artist_text.size()), artist_text },
        { 33421, 3, 2, le16({ 2, 2 }) },
        { 33422, 1, 4, QByteArray("\0\1\1\2", 4) },
        { 50706, 1, 4, QByteArray("\1\4\0\0", 4) },
        { 50708, 2, 14, QByteArray("Quillora Test", 14) },
        { 50717, 4, 1, le32({ 60000 }) },
        // XYZ (D65) to linear sRGB: the camera sees in linear sRGB.
        { 50721, 10, 9, rationals({ 3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570 }) },
        { 50728, 5, 3, rationals({ 1, 1, 1 }) },
        { 50778, 3, 1, le16({ 21 }) },
    };
    return tiff_with(entries, strip);
}

} // namespace quillora::fixture
