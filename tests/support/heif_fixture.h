/*
 * Turns a QImage into the bytes of a complete HEIC or AVIF file, held in memory. A HeifRequest
 * carries the choices, and make_heif hands it to one of two encoders by its avif flag. Both first
 * bring the pixels to RGBA64, so that heif_sample can cut each channel to the wanted depth, and
 * both give an empty array when the encode call fails. heif_claiming works later, on finished
 * bytes, and encodes nothing.
 */
#pragma once

// HEIC pictures encoded by libheif (x265) and AVIF pictures by libavif (aom), from pixels
// made by the test, with the orientation, depth, alpha and metadata a row asks for.

#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <avif/avif.h>
#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace quillora::fixture {

struct HeifRequest {
    QImage pixels; // any format: written as 8-bit RGB(A) or, with bits > 8, 16-bit scaled down
    bool avif = false;
    int bits = 8;
    bool alpha = false;
    int orientation = 1; // as EXIF numbers it; HEIC only (irot/imir)
    QByteArray exif; // a TIFF-structured block
    QByteArray xmp;
    QByteArray icc;
    // Higher is finer, up to 100: libheif takes the number as it is, while make_avif turns it
    // round into a quantizer.
    int quality = 90;
};

// The sample of one channel at the request's depth.
inline int heif_sample(const QImage& rgba64, int x, int y, int channel, int bits)
{
    // RGBA64 keeps four 16-bit values per pixel in the order R, G, B, A, so the channel number is
    // the index.
    const auto* row = reinterpret_cast<const std::uint16_t*>(rgba64.constScanLine(y));
    // Keeps the top bits without rounding: 65535 gives 1023 at 10 bits. An 8-bit source comes back
    // exact, since Qt widens 200 to 200 × 257 = 51400, and 51400 >> 8 is 200.
    return row[4 * x + channel] >> (16 - bits);
}

inline QByteArray make_avif(const HeifRequest& request)
{
    // RGBA64 is not premultiplied, so the colours reach the encoder as straight values beside
    // their alpha.
    const QImage source = request.pixels.convertToFormat(QImage::Format_RGBA64);
    // 4:4:4 keeps the colour planes at full size, so neighbouring pixels do not blend through
    // subsampling.
    std::unique_ptr<avifImage, void (*)(avifImage*)> image(
        avifImageCreate(source.width(), source.height(), std::uint32_t(request.bits), AVIF_PIXEL_FORMAT_YUV444),
        avifImageDestroy);
    avifRGBImage rgb;
    // The defaults take the size from the image. Format and depth must be set before the
    // allocation, which works out rowBytes and the buffer size from them.
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = request.alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = std::uint32_t(request.bits);
    avifRGBImageAllocatePixels(&rgb);
    const int channels = request.alpha ? 4 : 3;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                const int v = heif_sample(source, x, y, c, request.bits);
                // Above 8 bits a sample takes two bytes in the machine's own order. rowBytes
                // counts bytes, so the row offset is added before the cast and the sample index
                // after it.
                if (request.bits > 8)
                    reinterpret_cast<std::uint16_t*>(rgb.pixels + y * rgb.rowBytes)[x * channels + c]
                        = std::uint16_t(v);
                else
                    rgb.pixels[y * rgb.rowBytes + std::uint32_t(x * channels + c)] = std::uint8_t(v);
            }
    // The image gets YUV planes of its own here, so the RGB buffer can go straight after.
    avifImageRGBToYUV(image.get(), &rgb);
    avifRGBImageFreePixels(&rgb);
    const auto bytes = [](const QByteArray& b) { return reinterpret_cast<const std::uint8_t*>(b.constData()); };
    if (!request.icc.isEmpty())
        avifImageSetProfileICC(image.get(), bytes(request.icc), std::size_t(request.icc.size()));
    if (!request.exif.isEmpty())
        avifImageSetMetadataExif(image.get(), bytes(request.exif), std::size_t(request.exif.size()));
    if (!request.xmp.isEmpty())
        avifImageSetMetadataXMP(image.get(), bytes(request.xmp), std::size_t(request.xmp.size()));
    std::unique_ptr<avifEncoder, void (*)(avifEncoder*)> encoder(avifEncoderCreate(), avifEncoderDestroy);
    encoder->speed = 10;
    // Quantizers run from 0, the finest, to 63, so the scale is reversed: quality 90 gives 10 × 63
    // / 100 = 6 in whole numbers, and 100 gives 0. Equal bounds leave the encoder no room to
    // choose another.
    encoder->minQuantizer = encoder->maxQuantizer = (100 - request.quality) * 63 / 100;
    avifRWData out = AVIF_DATA_EMPTY;
    if (avifEncoderWrite(encoder.get(), image.get(), &out) != AVIF_RESULT_OK)
        return {};
    // The QByteArray copies the encoder's output, which is why that buffer can be freed before the
    // return.
    QByteArray file(reinterpret_cast<const char*>(out.data), qsizetype(out.size));
    avifRWDataFree(&out);
    return file;
}

inline QByteArray make_heic(const HeifRequest& request)
{
    const QImage source = request.pixels.convertToFormat(QImage::Format_RGBA64);
    // One switch for both the chroma layout and the sample width: any depth above 8 is stored as
    // two bytes per sample.
    const bool deep = request.bits > 8;
    const heif_chroma chroma = deep
        ? (request.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
        : (request.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* raw_image = nullptr;
    heif_image_create(source.width(), source.height(), heif_colorspace_RGB, chroma, &raw_image);
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw_image, heif_image_release);
    // The plane has to exist before its memory can be asked for; the layout is interleaved, so one
    // plane holds all channels.
    heif_image_add_plane(image.get(), heif_channel_interleaved, source.width(), source.height(), request.bits);
    int stride = 0;
    // The stride comes from libheif and can be longer than the pixels of a row, so rows are
    // reached through it, not through the width.
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const int channels = request.alpha ? 4 : 3;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                const int v = heif_sample(source, x, y, c, request.bits);
                std::uint8_t* at = plane + y * stride;
                // Written byte by byte as little-endian, to match the _LE chroma chosen above on
                // any machine.
                if (deep)
                    qToLittleEndian(std::uint16_t(v), at + 2 * (x * channels + c));
                else
                    at[x * channels + c] = std::uint8_t(v);
            }
    // Set before the encode, which takes the profile from the image; "prof" marks an unrestricted
    // ICC profile.
    if (!request.icc.isEmpty())
        heif_image_set_raw_color_profile(image.get(), "prof", request.icc.constData(), std::size_t(request.icc.size()));

    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* raw_encoder = nullptr;
    heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &raw_encoder);
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(raw_encoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), request.quality);
    // Asks the encoder for full-size colour planes, as make_avif does with YUV444.
    heif_encoder_set_parameter(encoder.get(), "chroma", "444");
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    // The enum uses EXIF's numbers, so a cast is enough. The pixels are encoded as given, and the
    // turn is left to whoever reads the file.
    options->image_orientation = heif_orientation(request.orientation);
    heif_image_handle* raw_handle = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &raw_handle).code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(
        raw_handle, heif_image_handle_release);
    // EXIF and XMP are tied to an encoded picture, so they need the handle from the encode, and
    // they must be in the context before it is written out.
    if (!request.exif.isEmpty())
        heif_context_add_exif_metadata(context.get(), handle.get(), request.exif.constData(), int(request.exif.size()));
    if (!request.xmp.isEmpty())
        heif_context_add_XMP_metadata(context.get(), handle.get(), request.xmp.constData(), int(request.xmp.size()));
    QByteArray file;
    // libheif hands the file's bytes to a C callback. The lambda captures nothing, so that it
    // converts to a function pointer, and reaches the array through the user pointer.
    heif_writer writer { 1, [](heif_context*, const void* data, std::size_t size, void* user) {
                            static_cast<QByteArray*>(user)->append(static_cast<const char*>(data), qsizetype(size));
                            return heif_error { heif_error_Ok, heif_suberror_Unspecified, "" };
                        } };
    heif_context_write(context.get(), &writer, &file);
    return file;
}

inline QByteArray make_heif(const HeifRequest& request)
{
    return request.avif ? make_avif(request) : make_heic(request);
}

// The file with every item's declared size (its ispe box) replaced: a header bomb over the
// pixels of a small picture.
inline QByteArray heif_claiming(QByteArray file, std::uint32_t width, std::uint32_t height)
{
    // The type is followed by four bytes of version and flags, then width and height: with "ispe"
    // at 100, they sit at 108 and 112. Overwriting in place keeps the file's length, so no offset
    // in it moves. A file without the box comes back unchanged.
    for (qsizetype ispe = file.indexOf("ispe"); ispe > 0; ispe = file.indexOf("ispe", ispe + 4)) {
        qToBigEndian(width, file.data() + ispe + 8);
        qToBigEndian(height, file.data() + ispe + 12);
    }
    return file;
}

} // namespace quillora::fixture
