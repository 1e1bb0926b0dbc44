/*
 * Encodes a computed picture as a JPEG in memory. make_jpeg reads a JpegFixture, sets up libjpeg
 * from it, then feeds rows from fixture_sample, which depends on nothing but position and channel,
 * so equal requests get equal pixels. libjpeg fixes the order: defaults first, then changes to
 * them, then the start, extra markers, rows and the finish.
 */
#pragma once

// JPEG files made in code with libjpeg, in the forms cameras and editors write: chroma
// subsampling, progressive scans, restart markers, grey, CMYK and YCCK, an EXIF orientation.

#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace quillora::testing {

// Ycc420 has no branch in make_jpeg: it is what libjpeg's defaults make of RGB input.
enum class JpegKind { Ycc420, Ycc422, Ycc444, Grey, Cmyk, Ycck };

struct JpegFixture {
    int width = 64;
    int height = 48;
    JpegKind kind = JpegKind::Ycc420;
    bool progressive = false;
    // Counted in rows of MCUs, not of pixels; 0 writes no restart markers.
    int restart_rows = 0;
    int orientation = 0; // EXIF orientation tag to write; 0 writes no EXIF
    int quality = 85;
};

// A picture with edges and noise, so that upsampling and rounding differences show.
inline std::uint8_t fixture_sample(int x, int y, int channel)
{
    // Unsigned products wrap by definition, so the noise is the same on every machine.
    const unsigned noise
        = (static_cast<unsigned>(x) * 2654435761u) ^ (static_cast<unsigned>(y) * 40503u + channel * 97u);
    // Tiles of 7 × 5 pixels step through 0, 90 and 180, shifted by one step per channel. With
    // noise of at most 59 the sum stays within 239.
    const int base = ((x / 7 + y / 5 + channel) % 3) * 90;
    return static_cast<std::uint8_t>((base + (noise >> 13) % 60) & 255);
}

inline QByteArray exif_with_orientation(int orientation)
{
    // "Exif\0\0", a little-endian TIFF header, one IFD with the orientation tag.
    QByteArray exif("Exif\0\0II\x2a\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    // The value is a 16-bit number in a four-byte field, low byte first. The seven zeros after it
    // fill that field and give a next-directory offset of 0, which makes 32 bytes.
    exif.append(char(orientation));
    exif.append(QByteArray(7, '\0'));
    return exif;
}

inline QByteArray make_jpeg(const JpegFixture& fixture)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr error {};
    // Installed before the create call, which may already report errors. The standard handler ends
    // the process on a fatal error, so no status is checked below.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    // With a null pointer libjpeg allocates the buffer and grows it as needed; the caller has to
    // free it.
    jpeg_mem_dest(&info, &out, &out_size);
    info.image_width = static_cast<JDIMENSION>(fixture.width);
    info.image_height = static_cast<JDIMENSION>(fixture.height);
    const bool grey = fixture.kind == JpegKind::Grey;
    const bool cmyk = fixture.kind == JpegKind::Cmyk || fixture.kind == JpegKind::Ycck;
    // Both input fields must be set before jpeg_set_defaults, which picks the file's colour space
    // from them.
    info.input_components = grey ? 1 : cmyk ? 4 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    if (fixture.kind == JpegKind::Ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, fixture.quality, TRUE);
    // The default luma factors are 2 × 2 against 1 × 1 for chroma. 2 × 1 gives 4:2:2 and 1 × 1
    // gives 4:4:4, so changing component 0 is enough.
    if (fixture.kind == JpegKind::Ycc422 || fixture.kind == JpegKind::Ycc444) {
        info.comp_info[0].h_samp_factor = fixture.kind == JpegKind::Ycc422 ? 2 : 1;
        info.comp_info[0].v_samp_factor = 1;
    }
    if (fixture.progressive)
        jpeg_simple_progression(&info);
    info.restart_in_rows = fixture.restart_rows;
    jpeg_start_compress(&info, TRUE);
    // Extra markers are accepted only between the start and the first row.
    if (fixture.orientation != 0) {
        const QByteArray exif = exif_with_orientation(fixture.orientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
            static_cast<unsigned>(exif.size()));
    }
    std::vector<JSAMPLE> row(static_cast<std::size_t>(fixture.width * info.input_components));
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < fixture.width; ++x)
            for (int c = 0; c < info.input_components; ++c)
                row[static_cast<std::size_t>(x * info.input_components + c)] = fixture_sample(x, y, c);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // The pointer and size are final only after the finish, which flushes the last bytes.
    jpeg_finish_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(out_size));
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

} // namespace quillora::testing
