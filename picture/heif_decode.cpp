/*
 * Recognises HEIF and AVIF by the brands in the file type box, and decodes the primary image
 * through libheif into a QImage with its metadata. decode_heif parses the container, checks the
 * declared size, has libheif produce interleaved RGB, copies the rows out and then reads the
 * metadata from the same handle. heif_declared_size stops before any pixels are decoded. libheif
 * reads the caller's bytes in place, so they must stay unchanged while the context lives. The
 * deleters release libheif's objects on early returns too.
 */
#include "picture/heif_decode.h"

#include "picture/byte_view.h"
#include "picture/decode_errors.h"

#include <QtEndian>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace quillora {

namespace {

    struct ContextFree {
        void operator()(heif_context* c) const { heif_context_free(c); }
    };
    struct HandleFree {
        void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
    };
    struct ImageFree {
        void operator()(heif_image* i) const { heif_image_release(i); }
    };
    struct OptionsFree {
        void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
    };

    // Used for errors while the container is parsed, where an allocation error counts as over the
    // limit; once pixels are being decoded, decode_heif reports that same code as short memory.
    bool is_over_security_limit(const heif_error& error)
    {
        return error.code == heif_error_Memory_allocation_error
            || error.subcode == heif_suberror_Security_limit_exceeded;
    }

    // The metadata blocks of one type ("Exif", or "mime" for XMP), the first of each kept.
    QByteArray metadata_block(const heif_image_handle* handle, const char* type, const char* content_type = nullptr)
    {
        const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
        if (count <= 0)
            return {};
        std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
        heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
        for (const heif_item_id id : ids) {
            const char* found = heif_image_handle_get_metadata_content_type(handle, id);
            // Without a wanted content type any block of the right type will do; with one, a block
            // that states none is skipped as well.
            if (content_type != nullptr && (found == nullptr || std::strcmp(found, content_type) != 0))
                continue;
            QByteArray data(qsizetype(heif_image_handle_get_metadata_size(handle, id)), Qt::Uninitialized);
            // A block that cannot be read does not end the search; the next one gets its turn.
            if (heif_image_handle_get_metadata(handle, id, data.data()).code == heif_error_Ok)
                return data;
        }
        return {};
    }

    // HEIF's EXIF item starts with the offset of the TIFF header after four bytes.
    QByteArray exif_tiff(const QByteArray& item)
    {
        const ByteView view(item, true);
        if (!view.has(0, 4))
            return {};
        // An offset of 6 puts the TIFF header at byte 10. The sum is made in 64 bits, so a huge
        // offset cannot wrap round and pass the check below.
        const std::int64_t at = 4 + std::int64_t(view.u32(0));
        // Eight bytes are the length of a TIFF header, the least that is worth handing on.
        if (!view.has(at, 8))
            return {};
        return item.mid(qsizetype(at));
    }

    // Metadata that is absent or cannot be read leaves its field empty and does not fail the
    // picture.
    PictureMetadata read_heif_metadata(const heif_image_handle* handle)
    {
        PictureMetadata metadata;
        metadata.exif = exif_tiff(metadata_block(handle, "Exif"));
        metadata.xmp = metadata_block(handle, "mime", "application/rdf+xml");
        const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
        // Only these two types carry ICC bytes; a profile given as nclx code numbers leaves icc
        // unset.
        if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
            QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), Qt::Uninitialized);
            if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
                metadata.icc = std::move(icc);
        }
        return metadata;
    }

    // Interleaved rows into a QImage; deep samples are widened to 16 bits.
    Result<QImage> to_qimage(const heif_image* decoded, QSize size, bool alpha, int bits)
    {
        const bool deep = bits > 8;
        // Qt has no 16-bit format with three channels, so deep pictures without alpha get a
        // fourth, unused one.
        const QImage::Format format = deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                           : (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        int stride = 0;
        const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
        if (plane == nullptr)
            return Error { kDamagedFile };
        QImage image(size, format);
        if (image.isNull())
            return Error { no_memory(size) };
        const int channels = alpha ? 4 : 3;
        for (int y = 0; y < size.height(); ++y) {
            // Rows are found by libheif's stride, which may be wider than the pixels in them, and
            // copied one at a time because QImage pads its own rows differently.
            const std::uint8_t* from = plane + std::ptrdiff_t(y) * stride;
            if (!deep) {
                std::memcpy(image.scanLine(y), from, std::size_t(size.width()) * std::size_t(channels));
                continue;
            }
            auto* to = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                for (int c = 0; c < 4; ++c) {
                    if (c == 3 && !alpha) {
                        // The source has no fourth sample here, and RGBX64 expects the unused
                        // channel to be fully opaque.
                        to[4 * x + 3] = 0xffff;
                        continue;
                    }
                    std::uint16_t v = 0;
                    // Copied bytewise, so the source needs no 16-bit alignment. A pixel takes 2 ×
                    // channels bytes: 6 without alpha, 8 with it.
                    std::memcpy(&v, from + 2 * (std::ptrdiff_t(x) * channels + c), 2);
                    v = qFromLittleEndian(v);
                    // The top bits are repeated in the freed low ones so that full white stays
                    // full: with 10 bits, 1023 becomes 65472 | 63 = 65535, where the shift alone
                    // would stop at 65472. With 16 bits the value is unchanged.
                    to[4 * x + c] = std::uint16_t((v << (16 - bits)) | (v >> (2 * bits - 16)));
                }
            }
        }
        return image;
    }

    // Whether the file type box names one of the brands, as its major or a compatible brand.
    bool names_brand(const QByteArray& bytes, std::initializer_list<const char*> brands)
    {
        const ByteView view(bytes, true);
        if (!view.matches(4, "ftyp") || !view.has(0, 12))
            return false;
        // A box that claims more than the bytes at hand is cut to them, so the start of a file can
        // be enough.
        const std::int64_t end = std::min<std::int64_t>(view.u32(0), view.size());
        // The major brand, then the compatible ones after the minor version.
        for (std::int64_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)
            for (const char* brand : brands)
                if (view.matches(at, brand))
                    return true;
        return false;
    }

} // namespace

bool is_heif(const QByteArray& bytes)
{
    return names_brand(
        bytes, { "heic", "heix", "heim", "heis", "mif1", "msf1", "avif", "avis", "miaf", "hevc", "hevx" });
}

// A file that names both an AVIF and an HEVC brand is not counted as AVIF; general brands such as
// "mif1" do not matter either way.
bool is_avif(const QByteArray& bytes)
{
    return names_brand(bytes, { "avif", "avis" })
        && !names_brand(bytes, { "heic", "heix", "heim", "heis", "hevc", "hevx" });
}

// The size is returned as declared, without the pixel limit check, and bits is written only on
// success.
std::optional<QSize> heif_declared_size(const QByteArray& bytes, int* bits)
{
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    heif_context_set_maximum_image_size_limit(context.get(), 1 << 20);
    heif_image_handle* raw_handle = nullptr;
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), std::size_t(bytes.size()), nullptr)
                .code
            != heif_error_Ok
        || heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HandleFree> handle(raw_handle);
    if (bits)
        *bits = std::clamp(heif_image_handle_get_luma_bits_per_pixel(handle.get()), 8, 16);
    return QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
}

Result<HeifPicture> decode_heif(const QByteArray& bytes)
{
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return Error { "there is not enough memory to read the picture" };
    // Our own limit words the refusal with the declared size; libheif's default would not.
    heif_context_set_maximum_image_size_limit(context.get(), 1 << 20);
    heif_error error = heif_context_read_from_memory_without_copy(
        context.get(), bytes.constData(), std::size_t(bytes.size()), nullptr);
    // No size is known yet at this point, so an invalid one is passed and the message leaves it
    // out.
    if (error.code != heif_error_Ok)
        return Error { is_over_security_limit(error) ? too_large(QSize()) : kDamagedFile };

    heif_image_handle* raw_handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok)
        return Error { kDamagedFile };
    std::unique_ptr<heif_image_handle, HandleFree> handle(raw_handle);
    const QSize size(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (size.isEmpty())
        return Error { kDamagedFile };
    // Checked before heif_decode_image, which is where the memory for the pixels is taken.
    if (over_limit(size))
        return Error { too_large(size) };

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // The clamp keeps the shifts in to_qimage valid, as more than 16 bits would make one negative;
    // an undefined depth, reported as -1, becomes 8.
    const int bits = std::clamp(heif_image_handle_get_luma_bits_per_pixel(handle.get()), 8, 16);
    // This layout must agree with what to_qimage derives from the same alpha and bits: sample
    // width, channel count and little-endian order.
    const heif_chroma chroma = bits > 8
        ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
        : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    heif_image* raw_image = nullptr;
    error = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, chroma, options.get());
    // Owned before the error is looked at, so an image handed back along with an error is still
    // released.
    std::unique_ptr<heif_image, ImageFree> decoded(raw_image);
    if (error.code != heif_error_Ok || !decoded)
        return Error { error.code == heif_error_Memory_allocation_error ? no_memory(size) : kDamagedFile };
    const QSize decoded_size(heif_image_get_primary_width(decoded.get()), heif_image_get_primary_height(decoded.get()));
    // to_qimage walks the plane by the declared size, so a smaller decoded image would be read
    // past its end.
    if (decoded_size != size)
        return Error { kDamagedFile };

    auto image = to_qimage(decoded.get(), size, alpha, bits);
    if (!image)
        return Error { image.error() };
    HeifPicture picture { std::move(*image), read_heif_metadata(handle.get()) };
    return picture;
}

} // namespace quillora
