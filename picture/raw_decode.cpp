/*
 * Recognises camera RAW files by their first bytes and develops them through LibRaw into a 16-bit
 * sRGB picture. Recognition works on plain bytes without LibRaw: a file's head goes through the
 * same test as a buffer in memory, and a TIFF without a more telling signature is settled by the
 * tags of its first directory. Developing runs LibRaw in its required order of open, unpack,
 * process and export, with the size checked between open and unpack. Each call makes its own
 * LibRaw object, so calls share no state.
 */
#include "picture/raw_decode.h"

#include "picture/byte_view.h"
#include "picture/decode_errors.h"
#include "picture/file_head.h"

#include <QColorSpace>

#include <libraw/libraw.h>

#include <memory>

namespace quillora {

namespace {

    bool tiff_magic(const ByteView& view)
    {
        return view.matches(0, QByteArrayView("II*\0", 4)) || view.matches(0, QByteArrayView("MM\0*", 4));
    }

    // The first directory of a TIFF names a DNG version, or a maker and sub-directories (NEF,
    // ARW, PEF and the like keep the sensor data in a sub-directory).
    bool first_directory_is_raw(const QByteArray& bytes)
    {
        const ByteView tiff(bytes, bytes.startsWith('M'));
        if (!tiff.has(4, 4))
            return false;
        const std::int64_t directory = tiff.u32(4);
        if (!tiff.has(directory, 2))
            return false;
        bool maker = false;
        bool sub_directories = false;
        const int entries = tiff.u16(directory);
        // Entries of 12 bytes follow a 2-byte count: with the directory at 8, tags sit at 10, 22,
        // 34 and so on. The bounds test ends the walk where the buffer ends, so a directory cut
        // short is judged by the tags seen so far.
        for (int i = 0; i < entries && tiff.has(directory + 2 + 12 * i, 2); ++i) {
            const unsigned tag = tiff.u16(directory + 2 + 12 * i);
            if (tag == 0xc612) // DNGVersion
                return true;
            maker = maker || tag == 0x010f;
            sub_directories = sub_directories || tag == 0x014a;
        }
        return maker && sub_directories;
    }

    std::string raw_error(int code, QSize size)
    {
        if (code == LIBRAW_UNSUFFICIENT_MEMORY)
            return no_memory(size);
        if (code == LIBRAW_TOO_BIG)
            return too_large(size);
        return kDamagedFile;
    }

    // The exported image is a block of its own, freed by a static LibRaw function that needs no
    // LibRaw object; develop_raw relies on this when it drops that object first.
    struct MemImageFree {
        void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
    };

} // namespace

bool is_raw_file(const std::filesystem::path& path) { return is_raw(read_file_head(path, kRawSignatureBytes)); }

bool raw_is_tiff_based(const QByteArray& bytes)
{
    const ByteView view(bytes, true);
    return (tiff_magic(view) && is_raw(bytes)) || view.matches(0, "IIRO") || view.matches(0, "IIRS")
        || view.matches(0, "MMOR") || view.matches(0, QByteArrayView("IIU\0", 4));
}

bool is_raw(const QByteArray& bytes)
{
    const ByteView view(bytes, true);
    if (view.matches(0, "FUJIFILMCCD-RAW") || (view.matches(4, "ftyp") && view.matches(8, "crx ")))
        return true;
    if (view.matches(0, "IIRO") || view.matches(0, "IIRS") || view.matches(0, "MMOR")
        || view.matches(0, QByteArrayView("IIU\0", 4)))
        return true;
    if (!tiff_magic(view))
        return false;
    return view.matches(8, "CR\x02") || first_directory_is_raw(bytes);
}

std::optional<QSize> raw_declared_size(const QByteArray& bytes)
{
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    if (raw->open_buffer(const_cast<char*>(bytes.constData()), std::size_t(bytes.size())) != LIBRAW_SUCCESS)
        return std::nullopt;
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    return QSize(std::max(sizes.width, sizes.raw_width), std::max(sizes.height, sizes.raw_height));
}

Result<QImage> develop_raw(const QByteArray& bytes, bool* unsupported)
{
    *unsupported = false;
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    libraw_output_params_t& params = raw->imgdata.params;
    params.use_camera_wb = 1;
    params.output_color = 1; // sRGB
    params.output_bps = 16;
    // LibRaw reads the buffer in place and never writes it.
    int code = raw->open_buffer(const_cast<char*>(bytes.constData()), std::size_t(bytes.size()));
    // Only this code sets the flag, so the caller can tell a file LibRaw does not know from one
    // that is damaged or too large.
    if (code == LIBRAW_FILE_UNSUPPORTED) {
        *unsupported = true;
        return Error { kUnknownFormat };
    }
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    // The bit of value 4 marks a quarter turn (flip 5 or 6, but not 3, a half turn): a 6000 × 4000
    // picture with flip 6 counts as 4000 × 6000.
    const bool sideways = (sizes.flip & 4) != 0;
    const QSize size = sideways ? QSize(sizes.height, sizes.width) : QSize(sizes.width, sizes.height);
    if (code != LIBRAW_SUCCESS)
        return Error { raw_error(code, size) };
    if (size.isEmpty())
        return Error { kDamagedFile };
    if (over_limit(size) || over_limit(QSize(sizes.raw_width, sizes.raw_height)))
        return Error { too_large(size) };
    // Processing needs unpacked data, so it runs only after unpack succeeds; code keeps the error
    // of whichever step failed.
    if ((code = raw->unpack()) != LIBRAW_SUCCESS || (code = raw->dcraw_process()) != LIBRAW_SUCCESS)
        return Error { raw_error(code, size) };
    std::unique_ptr<libraw_processed_image_t, MemImageFree> developed(raw->dcraw_make_mem_image(&code));
    if (!developed || code != LIBRAW_SUCCESS)
        return Error { raw_error(code, size) };
    // The copy below steps three 16-bit samples a pixel and would misread any other layout.
    if (developed->type != LIBRAW_IMAGE_BITMAP || developed->colors != 3 || developed->bits != 16)
        return Error { kDamagedFile };
    raw.reset(); // the sensor data and its working copy go before the picture is made

    const QSize out(developed->width, developed->height);
    QImage image(out, QImage::Format_RGBX64);
    if (image.isNull())
        return Error { no_memory(out) };
    // LibRaw packs its rows without padding, so this pointer runs on from row to row, while the
    // target is fetched anew for each.
    const auto* from = reinterpret_cast<const std::uint16_t*>(developed->data);
    for (int y = 0; y < out.height(); ++y) {
        auto* to = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
        for (int x = 0; x < out.width(); ++x, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0xffff;
        }
    }
    // Labels the pixels without converting them, so it must agree with output_color above.
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace quillora
