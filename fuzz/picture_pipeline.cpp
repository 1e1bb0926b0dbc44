// Bytes → decode → a tiled and a single confirmation → JPEG in memory: the window's whole road
// for one picture, over every format we read (HEIC, AVIF and camera RAW included). Input: a
// text of up to 512 bytes (raw UTF-8, ended by a backslash), then the picture's bytes; the
// settings come from the input's last bytes. The font's byte also picks the mark's style by
// its value / 5 mod 10 (0 is the plain white mark): an outline, a shadow, the automatic
// colour, a place for the single line or the covering pattern of the tiled one.
//
// Oracles: a confirmation keeps the source's size; encoding a decoded picture, or a confirmed
// one, never fails; the same bytes as a logo are stamped beside the text in both layouts.

#include "fuzz/oracle.h"
#include "fuzz/quiet_messages.h"
#include "base/settings.h"
#include "export/encode.h"
#include "picture/container_walk.h"
#include "picture/decode.h"
#include "picture/heif_decode.h"
#include "picture/raw_decode.h"
#include "watermark/logo.h"
#include "watermark/stamp.h"
#include "watermark/text_engine.h"

#include <QBuffer>
#include <QImageReader>
#include <QtGlobal>

#include <FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// As the decoders' own fuzzers do: bigger pictures only cost time, not new paths.
constexpr int kMaxSide = 1024;

using quillora::fuzzing::fail;

// The size the header claims, read without decoding, so a huge one is skipped before its
// pixels exist.
bool small_enough(const QByteArray& bytes)
{
    // The reader trusts the lengths on its way to the size; decode_picture_bytes refuses these.
    if (!quillora::declared_lengths_fit(bytes, bytes.size()))
        return true;
    // HEIC, AVIF and RAW: their own libraries read the declared size.
    std::optional<QSize> declared;
    if (quillora::is_heif(bytes))
        declared = quillora::heif_declared_size(bytes);
    else if (quillora::is_raw(bytes))
        declared = quillora::raw_declared_size(bytes);
    if (declared)
        return declared->width() <= kMaxSide && declared->height() <= kMaxSide;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid())
        return true; // unknown: decode_picture decides (its own limit applies)
    return size.width() <= kMaxSide && size.height() <= kMaxSide;
}

// The styles an input can pick, one each: alone they cost little beside the decoding and
// encoding, while outline, shadow and the covering pattern together would double a run.
quillora::WatermarkRequest styled(quillora::WatermarkRequest request, int choice)
{
    quillora::MarkStyle& style = request.style;
    quillora::Placement& place = request.placement;
    switch (choice % 10) {
    case 1:
        style.outline = { 1, quillora::Rgba { 20, 40, 60, 200 } };
        break;
    case 2:
        style.shadow = { true, 3, -2, 0, quillora::kBlack };
        break;
    case 3:
        style.shadow = { true, -1, 2, 2, quillora::Rgba { 0, 0, 80, 128 } };
        break;
    case 4:
        style.auto_color = true;
        break;
    case 5:
        place = { quillora::Anchor::TopLeft, 5, false, quillora::Fit::Shrink };
        break;
    case 6:
        place = { quillora::Anchor::Center, 10, true, quillora::Fit::Clip };
        break;
    case 7:
        place = { quillora::Anchor::BottomRight, 0, false, quillora::Fit::Shrink };
        style.outline = { 2, quillora::kBlack };
        break;
    case 8:
        request.cover.on = true;
        break;
    case 9:
        style.auto_color = true;
        style.shadow = { true, 2, 2, 1, quillora::kBlack };
        break;
    default:
        break;
    }
    return request;
}

void confirm(const QImage& source, const QString& font_file, const quillora::WatermarkRequest& request)
{
    auto font = quillora::Font::load(font_file, request.font_size);
    if (!font)
        fail("font load", font.error());
    auto stamped = quillora::stamp_watermark(source, *font, request, {});
    if (!stamped)
        return; // refusing a request is allowed; crashing or lying about the size is not
    if (stamped->size() != source.size())
        fail("confirmation size", std::to_string(stamped->width()) + "x" + std::to_string(stamped->height()));
    auto jpeg = quillora::encode_picture(*stamped, {}, {});
    if (!jpeg)
        fail("encode confirmed", jpeg.error());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quillora::fuzzing::quiet_messages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string text = input.ConsumeRandomLengthString(512);
    const auto font_byte = input.ConsumeIntegral<std::uint8_t>();
    const int font_index = font_byte % int(quillora::kFontTypes.size());
    quillora::WatermarkRequest request;
    request.text = QString::fromUtf8(text.data(), qsizetype(text.size()));
    request.font_size = input.ConsumeIntegralInRange(quillora::kFontSizeRange.low, quillora::kFontSizeRange.high);
    request.rotation = input.ConsumeIntegralInRange(quillora::kRotationRange.low, quillora::kRotationRange.high);
    request.transparency
        = input.ConsumeIntegralInRange(quillora::kTransparencyRange.low, quillora::kTransparencyRange.high);
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), qsizetype(rest.size()));

    if (!small_enough(bytes))
        return 0;
    auto decoded = quillora::decode_picture_bytes(bytes);
    if (!decoded)
        return 0;
    const QImage& picture = decoded->image;
    if (picture.isNull())
        fail("decode", "success without a picture");
    if (picture.width() > kMaxSide || picture.height() > kMaxSide)
        return 0;

    // Saving right after a load encodes the picture in the format the file stores.
    auto saved = quillora::encode_picture(picture, decoded->metadata, {});
    if (!saved)
        fail("encode decoded", saved.error());
    // The lossless and the quick lossy web format too, for small pictures (AVIF is too slow here).
    if (picture.width() * picture.height() <= 256 * 256)
        for (const auto format : { quillora::ImageFormat::Tiff, quillora::ImageFormat::Webp }) {
            quillora::EncodeOptions options;
            options.format = format;
            auto other = quillora::encode_picture(picture, decoded->metadata, options);
            if (!other)
                fail("encode decoded as TIFF or WebP", other.error());
        }

    const QString font_file
        = quillora::font_path(QStringLiteral(QUILLORA_ASSETS), quillora::kFontTypes[std::size_t(font_index)].stem);
    request = styled(request, font_byte / int(quillora::kFontTypes.size()));
    request.layout = quillora::Layout::Tiled;
    confirm(picture, font_file, request);
    request.layout = quillora::Layout::Single;
    confirm(picture, font_file, request);

    // The same bytes as a logo beside the text, resampled to a size of its own, on a small canvas.
    auto logo = quillora::Logo::from_bytes(bytes);
    if (!logo)
        return 0;
    QImage canvas(96, 64, QImage::Format_RGB32);
    canvas.fill(qRgb(90, 120, 150));
    // A short line at a modest size: the mark block is as large as the whole line, and a long one
    // at a large size, megapixels for this small canvas, made single inputs run for seconds; the
    // text engine's own target takes the long lines.
    request.text.truncate(16);
    request.font_size = std::min(request.font_size, 64);
    request.logo = *logo;
    request.logo_size = { double(1 + request.transparency % 80), false };
    confirm(canvas, font_file, request);
    request.layout = quillora::Layout::Tiled;
    confirm(canvas, font_file, request);
    return 0;
}
