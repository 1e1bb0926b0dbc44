/*
 * Decodes a JPEG held in memory into rows of pixels through libjpeg. open reads the header and
 * fills JpegHeader, start picks the output layout, read_rows delivers the rows from top to bottom,
 * and finish gives the verdict on the data; they must be called in that order. They share one
 * State, which holds the bytes, the decompressor and its error record. The reading and decoding
 * calls run inside jpeg_guarded, so a fatal libjpeg error comes back as false and is turned into
 * an Error.
 */
#include "picture/jpeg_decode.h"

#include "picture/decode_warnings.h"
#include "picture/jpeg_error.h"

#include <QColor>
#include <QtEndian>

#include <cstring>
#include <set>
#include <vector>

namespace quillora {

namespace {

    const std::string kDamaged = "the file is damaged or incomplete";

    // The EXIF orientation as Qt's reader finds it: every APP1 segment joined, read as TIFF from
    // the "Exif\0\0" header, the first orientation tag of the IFD chain; 1 when none or malformed.
    int exif_orientation(const QByteArray& exif)
    {
        // 14 bytes are the 6 of the Exif header and the 8 of the TIFF header, so the fixed reads
        // below stay inside. The length 6 is given because the text contains zero bytes.
        if (exif.size() < 14 || !exif.startsWith(QByteArray("Exif\0\0", 6)))
            return 1;
        // TIFF offsets count from the byte-order mark, so the pointer and the size both skip the
        // Exif header.
        const auto* tiff = reinterpret_cast<const uchar*>(exif.constData()) + 6;
        const qsizetype size = exif.size() - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
            return 1;
        const auto u16 = [&](qsizetype at) {
            return little ? qFromLittleEndian<quint16>(tiff + at) : qFromBigEndian<quint16>(tiff + at);
        };
        const auto u32 = [&](qsizetype at) {
            return little ? qFromLittleEndian<quint32>(tiff + at) : qFromBigEndian<quint32>(tiff + at);
        };
        if (u16(2) != 0x2a)
            return 1;
        qsizetype at = u32(4);
        std::set<qsizetype> seen; // an IFD chain that loops back ends there
        // insert reports false for an offset already visited, which ends the loop.
        while (at + 2 <= size && seen.insert(at).second) {
            const int entries = u16(at);
            at += 2;
            for (int i = 0; i < entries; ++i, at += 12) {
                if (at + 12 > size)
                    return 1;
                if (u16(at) != 0x0112)
                    continue;
                // A 16-bit value sits in the first two of the entry's four value bytes, in either
                // byte order.
                const int value = u16(at + 8);
                // The tag must be one 16-bit number (type 3, count 1) from 1 to 8. A bad one ends
                // the search, and later directories are not tried.
                if (u16(at + 2) != 3 || u32(at + 4) != 1 || value < 1 || value > 8)
                    return 1;
                return value;
            }
            if (at + 4 > size)
                return 1;
            // The offset of the next directory follows the last entry; 0 marks the end of the
            // chain.
            at = u32(at);
            if (at == 0)
                return 1;
        }
        return 1;
    }

    // Unit 1 is dots per inch and unit 2 dots per centimetre: 300 per inch gives 30000 / 2.54, cut
    // to 11811. With another unit the numbers are only a pixel shape, so the result is 0.
    int dots_per_meter(int density, int unit)
    {
        if (unit == 1)
            return int(100. * density / 2.54);
        return unit == 2 ? 100 * density : 0;
    }

} // namespace

void apply_density(QImage& image, const JpegHeader& header)
{
    // Both directions are needed; otherwise the image keeps the density it already has.
    if (header.dots_per_meter_x > 0 && header.dots_per_meter_y > 0) {
        image.setDotsPerMeterX(header.dots_per_meter_x);
        image.setDotsPerMeterY(header.dots_per_meter_y);
    }
}

// Lives on the heap and stays at one address, because libjpeg keeps pointers into it: info points
// to error, and the source reads straight from bytes.
struct JpegDecoder::State {
    QByteArray bytes;
    JpegError error;
    jpeg_decompress_struct info {};
    // Guards the destructor, which may release info only after it was set up.
    bool created = false;
    bool cmyk = false;
    JpegPixels pixels = JpegPixels::Rgb32;
    std::vector<std::uint8_t> cmyk_row;

    ~State()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

JpegDecoder::JpegDecoder(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

JpegDecoder::~JpegDecoder() = default;

// Needs header_ for the size in the memory message, so open words its own errors while the header
// is still unread.
Status JpegDecoder::failure() const
{
    if (state_->error.out_of_memory)
        return Error { "there is not enough memory for a picture of " + std::to_string(header_.width) + " \u00d7 "
            + std::to_string(header_.height) + " pixels" };
    return Error { kDamaged };
}

Result<std::unique_ptr<JpegDecoder>> JpegDecoder::open(const QByteArray& bytes, bool* unsupported)
{
    auto state = std::make_unique<State>();
    state->bytes = bytes;
    State& s = *state;
    // Comes before jpeg_create_decompress, which reports through this error manager and keeps it
    // while clearing the rest of info.
    install_jpeg_error(s.error, *reinterpret_cast<jpeg_common_struct*>(&s.info));
    jpeg_create_decompress(&s.info);
    s.created = true;
    const bool read = jpeg_guarded(s.error, [&s] {
        jpeg_mem_src(&s.info, reinterpret_cast<const unsigned char*>(s.bytes.constData()),
            static_cast<unsigned long>(s.bytes.size()));
        // Must come before jpeg_read_header, or the APP1 segments are skipped instead of kept.
        // 0xFFFF is enough for a whole segment.
        jpeg_save_markers(&s.info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&s.info, TRUE);
    });
    if (!read)
        return Error { s.error.out_of_memory ? "there is not enough memory for this picture" : kDamaged };

    jpeg_decompress_struct& info = s.info;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        s.cmyk = true;
        break;
    default:
        if (unsupported != nullptr)
            *unsupported = true;
        return Error { "this JPEG colour model is not decoded here" };
    }

    // The constructor is private, so make_unique cannot reach it. Moving the pointer leaves State
    // in place, and s and info stay valid.
    auto decoder = std::unique_ptr<JpegDecoder>(new JpegDecoder(std::move(state)));
    JpegHeader& header = decoder->header_;
    header.width = static_cast<int>(info.image_width);
    header.height = static_cast<int>(info.image_height);
    header.grey = info.jpeg_color_space == JCS_GRAYSCALE;
    header.progressive = info.progressive_mode != 0;
    if (header.progressive)
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            // libjpeg rounds each component's blocks up to its sampling factor. A 100 × 100
            // picture with halved colour has 13 × 13 brightness blocks, held as 14 × 14, and twice
            // 7 × 7 colour blocks: 294 blocks of 128 bytes, or 37632.
            const auto round_up = [](std::int64_t n, std::int64_t m) { return m > 0 ? (n + m - 1) / m * m : n; };
            header.coefficient_bytes += round_up(component.width_in_blocks, component.h_samp_factor)
                * round_up(component.height_in_blocks, component.v_samp_factor) * std::int64_t(sizeof(JBLOCK));
        }
    header.dots_per_meter_x = dots_per_meter(info.X_density, info.density_unit);
    header.dots_per_meter_y = dots_per_meter(info.Y_density, info.density_unit);
    QByteArray exif;
    // Segments are joined in file order, so the orientation is found only when the first one
    // starts with the Exif header.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1)
            exif.append(reinterpret_cast<const char*>(marker->data), marker->data_length);
    header.orientation = exif_orientation(exif);
    return decoder;
}

Status JpegDecoder::start(JpegPixels pixels)
{
    State& s = *state_;
    s.pixels = pixels;
    jpeg_decompress_struct& info = s.info;
    // libjpeg turns YCCK into CMYK but not CMYK into RGB, so read_rows does that last step.
    if (s.cmyk) {
        info.out_color_space = JCS_CMYK;
    } else if (pixels == JpegPixels::Grey) {
        info.out_color_space = JCS_GRAYSCALE;
    } else if (pixels == JpegPixels::Rgbx) {
        info.out_color_space = JCS_EXT_RGBX;
    } else {
        // RGB32 pixels are 32-bit words in the machine's own byte order, hence a different layout
        // for each.
        info.out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    }
    try {
        // Allocated once here for every row. A failure sets the same flag as libjpeg's own, so
        // failure() words both alike.
        if (s.cmyk)
            s.cmyk_row.resize(static_cast<std::size_t>(header_.width) * 4);
    } catch (const std::bad_alloc&) {
        s.error.out_of_memory = true;
        return failure();
    }
    if (!jpeg_guarded(s.error, [&info] { jpeg_start_decompress(&info); }))
        return failure();
    return success();
}

Status JpegDecoder::read_rows(std::span<std::uint8_t* const> rows)
{
    State& s = *state_;
    jpeg_decompress_struct& info = s.info;
    std::size_t done = 0;
    while (done < rows.size()) {
        JSAMPROW target = s.cmyk ? s.cmyk_row.data() : rows[done];
        JDIMENSION got = 0;
        // One row per call. Asking for rows below the last one yields 0 and so counts as a
        // failure.
        if (!jpeg_guarded(s.error, [&] { got = jpeg_read_scanlines(&info, &target, 1); }) || got != 1)
            return failure();
        if (s.cmyk) {
            // Qt's reading of CMYK (Adobe's inverted form included): each of c, m, y scaled by k.
            const std::uint8_t* in = s.cmyk_row.data();
            std::uint8_t* out = rows[done];
            const bool rgbx = s.pixels == JpegPixels::Rgbx;
            for (int x = 0; x < header_.width; ++x, in += 4, out += 4) {
                // Here 255 means no ink: k 255 and c 255 give 255, while k 128 and c 200 give
                // 25600 / 255, cut to 100.
                const int k = in[3];
                const auto r = static_cast<std::uint8_t>(k * in[0] / 255);
                const auto g = static_cast<std::uint8_t>(k * in[1] / 255);
                const auto b = static_cast<std::uint8_t>(k * in[2] / 255);
                if (rgbx) {
                    out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
                } else {
                    const QRgb pixel = qRgb(r, g, b);
                    // Copied as bytes because the row pointer promises no alignment for a 32-bit
                    // word.
                    std::memcpy(out, &pixel, 4);
                }
            }
        }
        ++done;
    }
    return success();
}

Status JpegDecoder::finish()
{
    State& s = *state_;
    // libjpeg treats ending before the last row as a fatal error, so stopping early fails here.
    if (!jpeg_guarded(s.error, [&s] { jpeg_finish_decompress(&s.info); }))
        return failure();
    if (jpeg_warning_means_damage(QString::fromStdString(s.error.first_warning)))
        return Error { kDamaged };
    return success();
}

} // namespace quillora
