/*
 * Compresses pictures to JPEG in memory with libjpeg. encode_jpeg settles how the pixels are read,
 * then either runs one JpegWriter over the whole picture or has encode_rows compress bands of it
 * as separate small JPEGs and joins their scan data under the first band's headers. A writer is
 * used in a fixed order: start, write_rows until the stated height is reached, then finish, once.
 * When a call under jpeg_guarded fails, failure() makes the message from the error kept in the
 * writer's State.
 */
#include "export/jpeg_encode.h"

#include "base/parallel.h"
#include "base/picture_memory.h"
#include "export/drop_alpha.h"
#include "picture/jpeg_error.h"

#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace quillora {

namespace {

    // Output straight into a QByteArray that doubles as it fills. It starts at a quarter byte a
    // pixel, more than most photos take at the usual qualities: a large block is mapped, and
    // only the pages written count, while growing it would copy and hold the old block beside
    // the new one.
    struct Destination : jpeg_destination_mgr {
        // Its size is the room handed to libjpeg, not the amount written, until term_destination
        // trims it.
        QByteArray bytes;
        // A floor of 64 KiB for small pictures; start raises it for larger ones.
        qsizetype first_size = qsizetype(1) << 16;
        bool no_memory = false;
    };

    void init_destination(j_compress_ptr info)
    {
        auto* dest = static_cast<Destination*>(info->dest);
        try {
            dest->bytes.resize(dest->first_size);
        } catch (const std::bad_alloc&) {
            dest->no_memory = true;
        }
        // Raised only after the catch block has ended: ERREXIT1 does not return, and a jump out of
        // the handler would skip the clean-up of the caught exception.
        if (dest->no_memory)
            ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
        dest->next_output_byte = reinterpret_cast<JOCTET*>(dest->bytes.data());
        dest->free_in_buffer = static_cast<std::size_t>(dest->bytes.size());
    }

    // libjpeg calls this when the buffer is full, and the whole of it then counts as written.
    // Resizing may move the block, so the write position is worked out again from data(): 65536
    // bytes become 131072, with writing resumed at offset 65536 and 65536 free. Returning TRUE
    // means carry on; FALSE would suspend the compressor.
    boolean empty_output_buffer(j_compress_ptr info)
    {
        auto* dest = static_cast<Destination*>(info->dest);
        const qsizetype used = dest->bytes.size();
        try {
            dest->bytes.resize(used * 2);
        } catch (const std::bad_alloc&) {
            dest->no_memory = true;
        }
        if (dest->no_memory)
            ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
        dest->next_output_byte = reinterpret_cast<JOCTET*>(dest->bytes.data()) + used;
        dest->free_in_buffer = static_cast<std::size_t>(used);
        return TRUE;
    }

    // Run by jpeg_finish_compress. Cuts off the unused tail: 65536 bytes with 5536 free leave
    // 60000.
    void term_destination(j_compress_ptr info)
    {
        auto* dest = static_cast<Destination*>(info->dest);
        dest->bytes.resize(dest->bytes.size() - static_cast<qsizetype>(dest->free_in_buffer));
    }

    // Qt's choice of JFIF unit: inches unless centimetres round closer.
    void set_density(jpeg_compress_struct& info, const JpegSettings& settings)
    {
        const double x = settings.dots_per_meter_x;
        const double y = settings.dots_per_meter_y;
        // Sums the rounding error of both axes in each unit; the factor 2.54 on the centimetre
        // side makes the two comparable. 2835 dots per metre is 72.009 per inch but 28.35 per
        // centimetre, so inches win with 72; 3000 is 76.2 against exactly 30, so centimetres win.
        // The results are cast to 16 bits, so the caller has to keep the resolution within that
        // range.
        const double inch = std::abs(x * 2.54 / 100. - std::round(x * 2.54 / 100.))
            + std::abs(y * 2.54 / 100. - std::round(y * 2.54 / 100.));
        const double cm
            = (std::abs(x / 100. - std::round(x / 100.)) + std::abs(y / 100. - std::round(y / 100.))) * 2.54;
        if (inch < cm) {
            info.density_unit = 1;
            info.X_density = static_cast<UINT16>(std::lround(x * 2.54 / 100.));
            info.Y_density = static_cast<UINT16>(std::lround(y * 2.54 / 100.));
        } else {
            info.density_unit = 2;
            info.X_density = static_cast<UINT16>((settings.dots_per_meter_x + 50) / 100);
            info.Y_density = static_cast<UINT16>((settings.dots_per_meter_y + 50) / 100);
        }
    }

    J_COLOR_SPACE color_space_of(JpegInput input)
    {
        switch (input) {
        case JpegInput::Rgbx:
            return JCS_EXT_RGBX;
        case JpegInput::Rgb32:
            // Format_RGB32 stores a native 32-bit number, so its bytes in memory run blue, green,
            // red, filler on little-endian machines and the reverse on others.
            return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        case JpegInput::Rgb:
        case JpegInput::GreyAsRgb:
            break;
        }
        return JCS_RGB;
    }

    std::string no_memory(QSize size) { return not_enough_memory(size).message; }

} // namespace

// Lives on the heap and never moves, because libjpeg keeps pointers into it: info refers to both
// the error manager and the destination beside it.
struct JpegWriter::State {
    JpegError error;
    jpeg_compress_struct info {};
    Destination destination {};
    bool created = false;
    JpegInput input = JpegInput::Rgb;
    QSize size;
    std::vector<std::uint8_t> grey_row; // one grey row widened to RGB

    ~State()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

JpegWriter::JpegWriter(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

JpegWriter::~JpegWriter() = default;

// Meaningful only after a jpeg_guarded call has returned false.
Status JpegWriter::failure() const
{
    if (state_->error.out_of_memory)
        return Error { no_memory(state_->size) };
    return Error { "the picture could not be encoded: " + state_->error.fatal };
}

Result<std::unique_ptr<JpegWriter>> JpegWriter::start(
    QSize size, JpegInput input, const JpegSettings& settings, int restart_interval)
{
    std::unique_ptr<State> state;
    try {
        state = std::make_unique<State>();
        if (input == JpegInput::GreyAsRgb)
            state->grey_row.resize(static_cast<std::size_t>(size.width()) * 3);
    } catch (const std::bad_alloc&) {
        return Error { no_memory(size) };
    }
    State& s = *state;
    s.input = input;
    s.size = size;
    // Installed first, since jpeg_create_compress already reports through it. That call clears the
    // rest of info, so destination, size and colour space are filled in afterwards.
    install_jpeg_error(s.error, *reinterpret_cast<jpeg_common_struct*>(&s.info));
    jpeg_create_compress(&s.info);
    s.created = true;
    s.destination.init_destination = init_destination;
    s.destination.empty_output_buffer = empty_output_buffer;
    s.destination.term_destination = term_destination;
    // Widened before multiplying, as an int would overflow on very large sides. 4000 × 3000 pixels
    // start with 3,000,000 bytes.
    s.destination.first_size = std::max(s.destination.first_size, qsizetype(size.width()) * size.height() / 4);
    jpeg_compress_struct& info = s.info;
    info.dest = &s.destination;
    info.image_width = static_cast<JDIMENSION>(size.width());
    info.image_height = static_cast<JDIMENSION>(size.height());
    info.in_color_space = color_space_of(input);
    info.input_components = input == JpegInput::Rgbx || input == JpegInput::Rgb32 ? 4 : 3;
    auto writer = std::unique_ptr<JpegWriter>(new JpegWriter(std::move(state)));
    const bool started = jpeg_guarded(s.error, [&] {
        // Needs in_color_space already set, and overwrites density, quality tables, sampling and
        // restart interval, so those follow it. jpeg_start_compress comes last because it fixes
        // the settings for the file.
        jpeg_set_defaults(&info);
        set_density(info, settings);
        jpeg_set_quality(&info, std::clamp(settings.quality, 0, 100), TRUE);
        // The defaults sample luma 2 × 2 against chroma 1 × 1, which is 4:2:0; bringing luma down
        // to 1 × 1 gives 4:4:4.
        if (settings.subsampling == ChromaSubsampling::S444) {
            info.comp_info[0].h_samp_factor = 1;
            info.comp_info[0].v_samp_factor = 1;
        }
        info.restart_interval = static_cast<unsigned>(restart_interval);
        jpeg_start_compress(&info, TRUE);
    });
    if (!started)
        return Error { writer->failure().error() };
    return writer;
}

// Takes the next rows from top to bottom, each holding a full width in the layout given to start.
// They go in one at a time because grey_row has space for a single row. The destination never
// suspends, so a call that succeeds has taken its row and the returned count needs no check.
Status JpegWriter::write_rows(std::span<const std::uint8_t* const> rows)
{
    State& s = *state_;
    for (const std::uint8_t* row : rows) {
        JSAMPROW pointer = const_cast<JSAMPROW>(row); // libjpeg only reads it
        if (s.input == JpegInput::GreyAsRgb) {
            std::uint8_t* wide = s.grey_row.data();
            for (int x = 0; x < s.size.width(); ++x, wide += 3)
                wide[0] = wide[1] = wide[2] = row[x];
            pointer = s.grey_row.data();
        }
        if (!jpeg_guarded(s.error, [&] { jpeg_write_scanlines(&s.info, &pointer, 1); }))
            return failure();
    }
    return success();
}

// Fails if fewer rows were written than the height promised. The bytes are moved out, which leaves
// the writer spent.
Result<QByteArray> JpegWriter::finish()
{
    State& s = *state_;
    if (!jpeg_guarded(s.error, [&s] { jpeg_finish_compress(&s.info); }))
        return Error { failure().error() };
    return std::move(s.destination.bytes);
}

// Leaves holder null when the picture's own rows can be read, and otherwise puts the converted
// copy there; the caller then has to read from holder and keep it alive. For RGBA8888 the answer
// is Rgbx, whose fourth byte libjpeg ignores, so blending must happen before the rows reach the
// writer.
Result<JpegInput> jpeg_input_for(const QImage& picture, QImage& holder)
{
    switch (picture.format()) {
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
        return JpegInput::Rgbx;
    case QImage::Format_RGB32:
        return JpegInput::Rgb32;
    case QImage::Format_RGB888:
        return JpegInput::Rgb;
    case QImage::Format_Grayscale8:
        return JpegInput::GreyAsRgb;
    default:
        // Alpha is kept straight for the flattening in encode_rows; the rest is RGB.
        holder
            = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGBA8888) : rgb_without_alpha(picture);
        if (holder.isNull())
            return Error { no_memory(picture.size()) };
        return picture.hasAlphaChannel() ? JpegInput::Rgbx : JpegInput::Rgb;
    }
}

namespace {

    // Makes a complete JPEG, count rows high, from the rows beginning at first.
    Result<QByteArray> encode_rows(const QImage& picture, JpegInput input, const JpegSettings& settings, int first,
        int count, int restart_interval)
    {
        auto writer = JpegWriter::start(QSize(picture.width(), count), input, settings, restart_interval);
        if (!writer)
            return Error { writer.error() };
        constexpr int kRowsAtOnce = 16;
        std::array<const std::uint8_t*, kRowsAtOnce> rows {};
        // Straight RGBA rows are flattened a few at a time, so the picture is never copied whole.
        const bool flatten = picture.format() == QImage::Format_RGBA8888;
        const auto row_bytes = static_cast<std::size_t>(picture.width()) * 4;
        std::vector<std::uint8_t> flat(flatten ? row_bytes * kRowsAtOnce : 0);
        for (int y = 0; y < count; y += kRowsAtOnce) {
            const int n = std::min(kRowsAtOnce, count - y);
            for (int i = 0; i < n; ++i) {
                const std::uint8_t* row = picture.constScanLine(first + y + i);
                if (flatten) {
                    std::uint8_t* to = flat.data() + row_bytes * static_cast<std::size_t>(i);
                    flatten_rgba_row(std::span(row, row_bytes), to, settings.background);
                    // Points into flat, which the next batch overwrites; that works because
                    // write_rows is done with the rows when it returns.
                    row = to;
                }
                rows[static_cast<std::size_t>(i)] = row;
            }
            if (const Status written = (*writer)->write_rows(std::span(rows.data(), static_cast<std::size_t>(n)));
                !written)
                return Error { written.error() };
        }
        return (*writer)->finish();
    }

    // Where the entropy-coded data of a file from JpegWriter starts: just past its SOS segment.
    qsizetype scan_start(const QByteArray& file, qsizetype* height_at)
    {
        // Skips the two-byte start marker.
        qsizetype at = 2;
        while (at + 4 <= file.size() && uchar(file[at]) == 0xFF) {
            const int marker = uchar(file[at + 1]);
            const int length = (uchar(file[at + 2]) << 8) | uchar(file[at + 3]);
            // The frame header holds marker (2 bytes), length (2) and precision (1) before the
            // height, hence offset 5.
            if (marker == 0xC0 && height_at != nullptr)
                *height_at = at + 5;
            // The length counts its own two bytes but not the marker's: a segment at 2 with length
            // 16 ends at 20.
            at += 2 + length;
            if (marker == 0xDA)
                return at;
        }
        return -1;
    }

} // namespace

Result<QByteArray> encode_jpeg(const QImage& picture, const JpegSettings& settings, bool parallel)
{
    QImage holder;
    const auto input = jpeg_input_for(picture, holder);
    if (!input)
        return Error { input.error() };
    const QImage& rows = holder.isNull() ? picture : holder;
    const int width = rows.width();
    const int height = rows.height();
    constexpr std::int64_t kParallelFrom = 1'000'000;
    if (!parallel || std::int64_t(width) * height < kParallelFrom)
        return encode_rows(rows, *input, settings, 0, height, 0);

    // One restart interval a band, its size from the picture alone (never from the core count),
    // so the bytes are the same on any machine. A DRI interval holds at most 65535 MCUs.
    const int mcu = settings.subsampling == ChromaSubsampling::S444 ? 8 : 16;
    constexpr int kBands = 48;
    const int mcus_per_row = (width + mcu - 1) / mcu;
    const int mcu_rows = (height + mcu - 1) / mcu;
    // For 4000 × 3000 at 4:2:0 there are 250 MCUs a row and 188 MCU rows, so a band takes (188 +
    // 47) / 48 = 4 of them, or 64 pixel rows, giving 47 bands with 56 rows in the last. Bands are
    // whole MCU rows, so only the last can need padding; otherwise padded rows would land inside
    // the joined picture.
    const int band_mcu_rows = std::clamp((mcu_rows + kBands - 1) / kBands, 1, 65535 / mcus_per_row);
    const int band_rows = band_mcu_rows * mcu;
    const int bands = (height + band_rows - 1) / band_rows;
    std::vector<std::optional<Result<QByteArray>>> parts(static_cast<std::size_t>(bands));
    parallel_for(bands, [&](int begin, int end) {
        for (int band = begin; band < end; ++band) {
            const int first = band * band_rows;
            // The interval equals the MCUs of a full band, so libjpeg puts no restart marker
            // inside one, yet the first band's headers declare it. Each band starts its DC
            // prediction afresh, just as a decoder does after a restart marker, and equal settings
            // give equal tables, so one set of headers serves them all. Each band fills its own
            // slot.
            parts[static_cast<std::size_t>(band)] = encode_rows(
                rows, *input, settings, first, std::min(band_rows, height - first), band_mcu_rows * mcus_per_row);
        }
    });
    qsizetype total = 0;
    for (const auto& part : parts) {
        if (!*part)
            return Error { part->error() };
        // Counts the headers of later bands too, which outweigh the added markers, so the reserve
        // covers the joined file.
        total += (**part).size();
    }

    // The first band's headers with the whole height, then each band's scan data, a restart
    // marker between bands (RST0 to RST7 in turn), one end marker.
    const QByteArray& head = **parts.front();
    qsizetype height_at = -1;
    const qsizetype head_end = scan_start(head, &height_at);
    if (head_end < 0 || height_at < 0)
        return Error { "the picture could not be encoded: a band's headers were not as written" };
    QByteArray joined;
    try {
        joined.reserve(total);
        joined.append(head.constData(), head_end);
        // Big-endian, in place of the first band's own height: 3000 is written as 0x0B, 0xB8.
        joined[height_at] = char(height >> 8);
        joined[height_at + 1] = char(height & 0xFF);
        for (int band = 0; band < bands; ++band) {
            const QByteArray& part = **parts[static_cast<std::size_t>(band)];
            const qsizetype from = band == 0 ? head_end : scan_start(part, nullptr);
            if (band > 0) {
                // Band 1 is preceded by RST0, band 8 by RST7 and band 9 by RST0 again; decoders
                // expect this cycle.
                joined.append(char(0xFF));
                joined.append(char(0xD0 + (band - 1) % 8));
            }
            joined.append(part.constData() + from, part.size() - 2 - from); // without its end marker
        }
        joined.append("\xFF\xD9", 2);
    } catch (const std::bad_alloc&) {
        return Error { no_memory(picture.size()) };
    }
    return joined;
}

} // namespace quillora
