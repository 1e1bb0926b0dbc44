/*
 * Turns a picture into a lossy WebP file in memory with libwebp, then adds metadata chunks if
 * there are any. encode_webp converts the pixels to 8-bit rows, imports them into a libwebp
 * picture and encodes into a growing memory writer; with_chunks copies that output or rebuilds it
 * through a mux. The libwebp structs live on the stack, and the smart pointers around them release
 * only the buffers they hold.
 */
#include "export/webp_encode.h"

#include "export/drop_alpha.h"
#include "picture/decode_errors.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>

namespace quillora {

namespace {

    struct PictureFree {
        void operator()(WebPPicture* p) const { WebPPictureFree(p); }
    };
    // Unlike the other two, this deleter frees an object that libwebp itself allocated.
    struct MuxFree {
        void operator()(WebPMux* m) const { WebPMuxDelete(m); }
    };
    struct WriterFree {
        void operator()(WebPMemoryWriter* w) const { WebPMemoryWriterClear(w); }
    };

    // The chunks go in through the mux, which adds the extended header they need.
    Result<QByteArray> with_chunks(const WebPMemoryWriter& encoded, const PictureMetadata& kept)
    {
        const QByteArray plain(reinterpret_cast<const char*>(encoded.mem), qsizetype(encoded.size));
        if (kept.empty())
            return plain;
        const WebPData data { encoded.mem, encoded.size };
        // The 0 makes the mux refer to the encoded bytes without copying them, so the writer must
        // outlive it.
        std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxCreate(&data, 0));
        if (!mux)
            return Error { "the picture could not be encoded: libwebp could not read its own output" };
        // An empty block counts as success and adds no chunk. The final 1 makes the mux keep its
        // own copy of the data.
        const auto set = [&](const char* fourcc, const QByteArray& block) {
            if (block.isEmpty())
                return true;
            const WebPData chunk { reinterpret_cast<const std::uint8_t*>(block.constData()),
                std::size_t(block.size()) };
            return WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) == WEBP_MUX_OK;
        };
        // Chunk names are exactly four characters, hence the space after XMP.
        if (!set("ICCP", kept.icc) || !set("EXIF", kept.exif) || !set("XMP ", kept.xmp))
            return Error { "the picture could not be encoded: its metadata could not be added" };
        WebPData assembled {};
        if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
            return Error { "the picture could not be encoded: its metadata could not be added" };
        QByteArray out(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
        // The assembled buffer belongs to the caller, so it is released once its bytes are copied.
        WebPDataClear(&assembled);
        return out;
    }

} // namespace

Result<QByteArray> encode_webp(const QImage& picture, int quality, const PictureMetadata& kept)
{
    // Checked before any conversion: a side of 16383 passes, 16384 is refused.
    if (picture.width() > kMaxWebpSide || picture.height() > kMaxWebpSide)
        return Error { "a WebP cannot be wider or taller than " + std::to_string(kMaxWebpSide)
            + " pixels and this picture is " + std::to_string(picture.width()) + " \u00d7 "
            + std::to_string(picture.height()) };
    const QImage rows = eight_bit_rows(picture);
    if (rows.isNull())
        return Error { "there is not enough memory to convert the picture" };

    WebPConfig config;
    if (!WebPConfigInit(&config))
        return Error { "the picture could not be encoded: libwebp does not match its headers" };
    config.quality = float(quality);
    config.method = 4;
    config.thread_level = 1;
    WebPPicture raw_picture;
    if (!WebPPictureInit(&raw_picture))
        return Error { "the picture could not be encoded: libwebp does not match its headers" };
    // Created only after a successful init, since the free call relies on initialised fields.
    std::unique_ptr<WebPPicture, PictureFree> webp(&raw_picture);
    webp->width = rows.width();
    webp->height = rows.height();
    webp->use_argb = 1;
    const bool alpha = rows.format() == QImage::Format_RGBA8888;
    // The stride is passed because QImage pads rows to 4 bytes: 5 RGB pixels take 15 bytes but a
    // row occupies 16.
    const int imported = alpha ? WebPPictureImportRGBA(webp.get(), rows.constBits(), int(rows.bytesPerLine()))
                               : WebPPictureImportRGB(webp.get(), rows.constBits(), int(rows.bytesPerLine()));
    if (!imported)
        return Error { no_memory(rows.size()) };

    WebPMemoryWriter raw_writer;
    WebPMemoryWriterInit(&raw_writer);
    std::unique_ptr<WebPMemoryWriter, WriterFree> writer(&raw_writer);
    // These two must be set before encoding; libwebp hands each piece of output to the callback,
    // which finds its buffer through custom_ptr.
    webp->writer = WebPMemoryWrite;
    webp->custom_ptr = writer.get();
    if (!WebPEncode(&config, webp.get()))
        return Error { "the picture could not be encoded: libwebp error " + std::to_string(webp->error_code) };
    return with_chunks(*writer, kept);
}

} // namespace quillora
