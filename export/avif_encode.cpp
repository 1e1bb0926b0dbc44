/*
 * Turns a picture into the bytes of an AVIF file with libavif. The pixels are first brought to
 * 8-bit RGB or straight RGBA rows, then converted to full-range YUV; the kept ICC, Exif and XMP
 * blocks are attached to the same image, and one encoder call compresses it. Image and encoder sit
 * in unique_ptrs, so an early error return releases them.
 */
#include "export/avif_encode.h"

#include "export/drop_alpha.h"
#include "picture/decode_errors.h"

#include <avif/avif.h>

#include <algorithm>
#include <memory>

namespace quillora {

namespace {

    struct ImageFree {
        void operator()(avifImage* i) const { avifImageDestroy(i); }
    };
    struct EncoderFree {
        void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
    };

    std::string failed(avifResult result)
    {
        return std::string("the picture could not be encoded: ") + avifResultToString(result);
    }

    // Tiles are what libaom spreads over threads: 4 × 2 of them for a 12-megapixel picture.
    int tiles_log2(int side) { return side >= 2048 ? 2 : side >= 1024 ? 1 : 0; }

} // namespace

Result<QByteArray> encode_avif(const QImage& picture, int quality, const PictureMetadata& kept)
{
    const QImage rows = eight_bit_rows(picture);
    if (rows.isNull())
        return Error { "there is not enough memory to convert the picture" };
    const bool alpha = rows.format() == QImage::Format_RGBA8888;

    std::unique_ptr<avifImage, ImageFree> image(
        avifImageCreate(rows.width(), rows.height(), 8, AVIF_PIXEL_FORMAT_YUV420));
    if (!image)
        return Error { no_memory(rows.size()) };
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    // The conversion below reads the matrix and the range from the image, so both are set before
    // it; changed afterwards, they would describe samples made another way.
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    image->yuvRange = AVIF_RANGE_FULL;
    avifRGBImage rgb;
    // Takes the size from the image and resets the other fields, so it has to come before those
    // set by hand.
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    rgb.pixels = const_cast<std::uint8_t*>(rows.constBits()); // read only: libavif's struct is not const
    // Qt pads rows to four bytes: 5 RGB pixels take 15 bytes but the next row starts at 16, so the
    // real stride is passed.
    rgb.rowBytes = std::uint32_t(rows.bytesPerLine());
    if (const avifResult converted = avifImageRGBToYUV(image.get(), &rgb); converted != AVIF_RESULT_OK)
        return Error { converted == AVIF_RESULT_OUT_OF_MEMORY ? no_memory(rows.size()) : failed(converted) };
    if (!kept.icc.isEmpty())
        avifImageSetProfileICC(
            image.get(), reinterpret_cast<const std::uint8_t*>(kept.icc.constData()), std::size_t(kept.icc.size()));
    if (!kept.exif.isEmpty())
        avifImageSetMetadataExif(
            image.get(), reinterpret_cast<const std::uint8_t*>(kept.exif.constData()), std::size_t(kept.exif.size()));
    if (!kept.xmp.isEmpty())
        avifImageSetMetadataXMP(
            image.get(), reinterpret_cast<const std::uint8_t*>(kept.xmp.constData()), std::size_t(kept.xmp.size()));

    std::unique_ptr<avifEncoder, EncoderFree> encoder(avifEncoderCreate());
    if (!encoder)
        return Error { no_memory(rows.size()) };
    encoder->maxThreads = kAvifThreads;
    encoder->speed = kAvifSpeed;
    // Quality 100 is the finest quantizer, 1 the coarsest; alpha stays lossless.
    const int quantizer = std::clamp((100 - quality) * AVIF_QUANTIZER_WORST_QUALITY / 100, 0, 63);
    // At quality 80 the quantizer is 20 × 63 / 100 = 12 and the encoder may range from 8 to 12; at
    // 100 both ends are 0.
    encoder->minQuantizer = std::max(0, quantizer - 4);
    encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    // These are powers of two: a 1500-pixel side gives 1, so two tiles, and one under 1024 stays
    // whole.
    encoder->tileColsLog2 = tiles_log2(rows.width());
    encoder->tileRowsLog2 = tiles_log2(rows.height());

    avifRWData output = AVIF_DATA_EMPTY;
    const avifResult written = avifEncoderWrite(encoder.get(), image.get(), &output);
    if (written != AVIF_RESULT_OK) {
        avifRWDataFree(&output);
        return Error { written == AVIF_RESULT_OUT_OF_MEMORY ? no_memory(rows.size()) : failed(written) };
    }
    // The QByteArray copies the data, so libavif's buffer is freed only after it.
    QByteArray out(reinterpret_cast<const char*>(output.data), qsizetype(output.size));
    avifRWDataFree(&output);
    return out;
}

} // namespace quillora
