// Hostile pictures into the invisible mark's detector. The first byte picks the road: a picture
// file (any format we read, through decode_picture_bytes) is detected as it decodes; or the rest
// are raw pixels of a size and QImage format taken from the next bytes; or those raw pixels,
// repeated to fill a picture, are marked with a payload from the input and then detected.
//
// Oracles: detection never fails on a picture that exists, is the same when run twice, reports a
// confidence in [0, 1], and a payload only above the threshold and only a valid one; marking a
// valid payload never fails and keeps the picture's size.

#include "fuzz/oracle.h"
#include "invisible/detect.h"
#include "invisible/embed.h"
#include "picture/decode.h"

#include <QBuffer>
#include <QImageReader>

#include <FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using quillora::fuzzing::fail;

constexpr int kMaxSide = 1024;

// The formats a decoded or converted picture may arrive in, odd ones included.
constexpr QImage::Format kFormats[] = { QImage::Format_RGBA8888, QImage::Format_RGB32, QImage::Format_Grayscale8,
    QImage::Format_RGB888, QImage::Format_ARGB32_Premultiplied, QImage::Format_Mono, QImage::Format_RGB16,
    QImage::Format_Grayscale16, QImage::Format_RGBA64, QImage::Format_Indexed8 };

void check_detection(const QImage& picture)
{
    const auto key = quillora::public_mark_key();
    auto first = quillora::detect_invisible(picture, key);
    if (!first)
        fail("detection failed", first.error());
    if (!(first->confidence >= 0 && first->confidence <= 1))
        fail("confidence outside [0, 1]", std::to_string(first->confidence));
    if (first->payload) {
        if (first->score < quillora::detection_threshold())
            fail("a payload below the threshold");
        if (!quillora::validate_payload(*first->payload))
            fail("an invalid payload reported", *first->payload);
    }
    auto second = quillora::detect_invisible(picture, key);
    if (!second || second->score != first->score || second->payload != first->payload)
        fail("detection differs between two runs");
}

QImage raw_picture(FuzzedDataProvider& data, int width, int height)
{
    const QImage::Format format = kFormats[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kFormats) - 1)];
    QImage picture(width, height, format);
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono) {
        QList<QRgb> table;
        for (int i = 0; i < (format == QImage::Format_Mono ? 2 : 256); ++i)
            table.append(qRgb(i, 255 - i, i * 7));
        picture.setColorTable(table);
    }
    const std::string bytes = data.ConsumeRemainingBytesAsString();
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (qsizetype i = 0; i < picture.bytesPerLine(); ++i, ++at)
            row[i] = bytes.empty() ? uchar(0) : static_cast<uchar>(bytes[at % bytes.size()]);
    }
    return picture;
}

void from_file(const std::uint8_t* bytes, std::size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    const QSize declared = QImageReader(&buffer).size();
    if (declared.width() > kMaxSide || declared.height() > kMaxSide)
        return; // bigger pictures only cost time
    auto decoded = quillora::decode_picture_bytes(file);
    if (decoded && decoded->image.width() <= kMaxSide && decoded->image.height() <= kMaxSide)
        check_detection(decoded->image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t road = bytes[0] % 3;
    if (road == 0) {
        from_file(bytes + 1, size - 1);
        return 0;
    }
    FuzzedDataProvider data(bytes + 1, size - 1);
    if (road == 1) {
        const int width = data.ConsumeIntegralInRange(1, 700);
        const int height = data.ConsumeIntegralInRange(1, 700);
        check_detection(raw_picture(data, width, height));
        return 0;
    }
    std::string payload = data.ConsumeRandomLengthString(12);
    const int width = data.ConsumeIntegralInRange(1, 600);
    const int height = data.ConsumeIntegralInRange(1, 600);
    QImage picture = raw_picture(data, width, height);
    auto marked = quillora::mark_invisible(picture, payload, quillora::public_mark_key());
    if (quillora::validate_payload(payload).ok() != marked.ok())
        fail("marking refused a valid payload or took an invalid one", payload);
    if (!marked)
        return 0;
    if (marked->size() != picture.size())
        fail("marking changed the size");
    check_detection(*marked);
    return 0;
}
