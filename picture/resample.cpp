/*
 * Turns a picture into an opaque RGB32 one, either at a new size or at its own. The two public
 * functions first send palette and one-bit pictures to nearest neighbour; for the others row_form
 * picks how rows are read, its sixteen_bit flag picks the sample type T, and SourceRows hands out
 * rows whose colour is already over black. resample_bicubic weights those rows with two Taps
 * tables, while natural_size only narrows them to bytes. Workers share the source, the form and
 * the tables read-only, keep their own row cache and write separate output rows. A result image
 * that cannot be allocated comes back null.
 */
#include "picture/resample.h"

#include "base/parallel.h"
#include "picture/resample_taps.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace quillora {

namespace {

    // Where red, green and blue sit inside a stored QRgb (0xAARRGGBB in native order).
    constexpr bool kLittle = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    constexpr int kRgbRed = kLittle ? 2 : 1;
    constexpr int kRgbGreen = kLittle ? 1 : 2;
    constexpr int kRgbBlue = kLittle ? 0 : 3;

    // How rows of a pixel format are read: as stored, or converted a row at a time into a form
    // whose colour is already composited over black (premultiplied, alpha then ignored).
    // Straight 8- and 16-bit RGBA, the working format after a confirmation among them, are
    // premultiplied here; rarer formats go through Qt's converter.
    enum class Read { Stored, Premultiply, Convert };

    // sixteen_bit has to agree with the sample type T the rows are later read with, and convert_to
    // with both, because SourceRows copies a converted row as four samples of T per pixel. The
    // colour and alpha members are sample indices inside one pixel, not byte offsets; alpha is
    // used for Read::Premultiply only. The defaults describe a QRgb pixel.
    struct RowForm {
        int channels = 4;
        bool sixteen_bit = false;
        Read read = Read::Stored;
        QImage::Format convert_to = QImage::Format_Invalid; // for Read::Convert
        int red = kRgbRed;
        int green = kRgbGreen;
        int blue = kRgbBlue;
        int alpha = kLittle ? 3 : 0;
    };

    // Opaque and premultiplied formats are read as stored, since premultiplied colour is exactly
    // what compositing over black gives. Palette and one-bit formats must be sorted out before
    // this call: here they would reach the default case and end up with blended colours.
    RowForm row_form(QImage::Format format)
    {
        switch (format) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32_Premultiplied:
            return {};
        case QImage::Format_ARGB32:
            return { 4, false, Read::Premultiply };
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888_Premultiplied:
            return { 4, false, Read::Stored, QImage::Format_Invalid, 0, 1, 2, 3 };
        case QImage::Format_RGBA8888:
            return { 4, false, Read::Premultiply, QImage::Format_Invalid, 0, 1, 2, 3 };
        case QImage::Format_Grayscale8:
            return { 1, false, Read::Stored, QImage::Format_Invalid, 0, 0, 0, 0 };
        case QImage::Format_Grayscale16:
            return { 1, true, Read::Stored, QImage::Format_Invalid, 0, 0, 0, 0 };
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64_Premultiplied:
            return { 4, true, Read::Stored, QImage::Format_Invalid, 0, 1, 2, 3 };
        case QImage::Format_RGBA64:
            return { 4, true, Read::Premultiply, QImage::Format_Invalid, 0, 1, 2, 3 };
        // Ten-bit and floating-point samples go to 16 bits, because an 8-bit form would round
        // their depth away before the weights are applied.
        case QImage::Format_BGR30:
        case QImage::Format_A2BGR30_Premultiplied:
        case QImage::Format_RGB30:
        case QImage::Format_A2RGB30_Premultiplied:
        case QImage::Format_RGBX16FPx4:
        case QImage::Format_RGBA16FPx4:
        case QImage::Format_RGBA16FPx4_Premultiplied:
        case QImage::Format_RGBX32FPx4:
        case QImage::Format_RGBA32FPx4:
        case QImage::Format_RGBA32FPx4_Premultiplied:
            return { 4, true, Read::Convert, QImage::Format_RGBA64_Premultiplied, 0, 1, 2, 3 };
        // An ARGB32_Premultiplied pixel is laid out like a QRgb, so the default channel indices
        // fit it.
        default:
            return { 4, false, Read::Convert, QImage::Format_ARGB32_Premultiplied };
        }
    }

    // c × a / 255 and c × a / 65535, rounded to nearest.
    inline std::uint8_t premultiply(std::uint8_t colour, std::uint8_t alpha)
    {
        // Divides by 255 with shifts: 200 × 128 is 25600, plus 128 makes 25728; adding its own
        // high part, 100, gives 25828, and the last shift leaves 100, where 25600 / 255 is 100.39.
        // Alpha 255 returns the colour unchanged and alpha 0 gives 0.
        const unsigned x = unsigned(colour) * alpha + 128u;
        return static_cast<std::uint8_t>((x + (x >> 8)) >> 8);
    }

    inline std::uint16_t premultiply(std::uint16_t colour, std::uint16_t alpha)
    {
        // The later additions fit as well: for 65535 × 65535 the full sum is 4294934527, still
        // below 2³², and the shift gives 65535 back.
        const std::uint32_t x = std::uint32_t(colour) * alpha; // fits: 65535² < 2³²
        return static_cast<std::uint16_t>((x + (x >> 16) + 0x8000u) >> 16);
    }

    // One worker's view of the source rows. Converted rows are kept in a ring as long as the
    // vertical kernel, so each is converted about once while the output rows slide down.
    template <typename T> class SourceRows {
    public:
        // ring_rows must be at least the number of neighbouring rows in use at once, or a later
        // row would overwrite one whose pointer is still needed. A Stored form allocates no ring.
        SourceRows(const QImage& picture, const RowForm& form, int ring_rows)
            : picture_(picture)
            , form_(form)
            , row_length_(static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(form.channels))
        {
            if (form.read != Read::Stored) {
                ring_.resize(row_length_ * static_cast<std::size_t>(ring_rows));
                // -1 marks an empty slot, as no row has that number.
                held_.assign(static_cast<std::size_t>(ring_rows), -1);
            }
        }

        // The pointer stays good until another row with the same slot is asked for: with 5 slots,
        // row 7 sits in slot 2 and is replaced when row 12 comes. For a Stored form it points into
        // the picture itself.
        const T* row(int y)
        {
            const auto* stored = reinterpret_cast<const T*>(picture_.constScanLine(y));
            if (form_.read == Read::Stored)
                return stored;
            // Stored forms must have returned by here: their held_ is empty, and the remainder
            // would divide by zero.
            const std::size_t slot = static_cast<std::size_t>(y) % held_.size();
            T* target = ring_.data() + slot * row_length_;
            if (held_[slot] == y)
                return target;
            held_[slot] = y;
            if (form_.read == Read::Premultiply) {
                for (std::size_t k = 0; k < row_length_; k += 4) {
                    // The inner loop scales all four samples, alpha among them, so it need not
                    // know the channel order. The scaled alpha does no harm, as the callers take
                    // only red, green and blue from the row.
                    const T alpha = stored[k + static_cast<std::size_t>(form_.alpha)];
                    for (std::size_t c = 0; c < 4; ++c)
                        target[k + c] = premultiply(stored[k + c], alpha);
                }
                return target;
            }
            // A one-row image laid over the picture's own memory, so that only this row is
            // converted and a second full-size picture is not needed.
            const QImage line(
                picture_.constScanLine(y), picture_.width(), 1, picture_.bytesPerLine(), picture_.format());
            const QImage converted = line.convertToFormat(form_.convert_to);
            // The row cannot report a failure to its caller, and the slot may still hold an older
            // row's samples, so a failed conversion becomes a black row.
            if (converted.isNull())
                std::memset(target, 0, row_length_ * sizeof(T));
            else
                std::memcpy(target, converted.constScanLine(0), row_length_ * sizeof(T));
            return target;
        }

    private:
        // Held by reference: the picture must outlive this object, and stored rows are handed out
        // straight from its memory.
        const QImage& picture_;
        RowForm form_;
        std::size_t row_length_;
        std::vector<T> ring_;
        // The picture row each ring slot holds now.
        std::vector<int> held_;
    };

    // The cubic kernel has negative lobes, so sums beside a hard edge can leave the byte range:
    // -3.2 becomes 0 and 260.7 becomes 255. The clamp comes before the cast because casting a
    // float that int cannot hold is undefined.
    int to_byte(float value)
    {
        const float rounded = std::nearbyint(value);
        return static_cast<int>(std::clamp(rounded, 0.0f, 255.0f));
    }

    // Adds weight × row to the accumulator; in blocks that stay in the first-level cache.
    template <typename T>
    [[gnu::always_inline]] inline void accumulate_rows(
        float* acc, const T* const* rows, const float* weights, int count, std::size_t length)
    {
        // 2048 floats are 8 KiB of accumulator, gone over once for each source row before the next
        // block starts. With whole rows instead, a wide picture's accumulator would be pushed out
        // of the cache between one source row and the next.
        constexpr std::size_t kBlock = 2048;
        for (std::size_t start = 0; start < length; start += kBlock) {
            const std::size_t end = std::min(length, start + kBlock);
            for (int t = 0; t < count; ++t) {
                const float weight = weights[t];
                const T* source = rows[t];
                for (std::size_t k = start; k < end; ++k)
                    acc[k] += weight * static_cast<float>(source[k]);
            }
        }
    }

    // The vertical pass is most of the work; where the processor has AVX2 it runs 8 lanes wide.
    // Sanitizer builds go without: their run-time is not up yet when the clone is chosen.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)                  \
    && !defined(__SANITIZE_THREAD__)
#define QUILLORA_CLONES [[gnu::target_clones("arch=x86-64-v3", "default")]]
#else
#define QUILLORA_CLONES
#endif
    // The shared body is always_inline so that it is compiled inside each clone with that clone's
    // instructions; an ordinary call could end in a single copy built for the baseline processor.
    QUILLORA_CLONES void accumulate_column_block(
        float* acc, const std::uint8_t* const* rows, const float* weights, int count, std::size_t length)
    {
        accumulate_rows(acc, rows, weights, count, length);
    }

    QUILLORA_CLONES void accumulate_column_block(
        float* acc, const std::uint16_t* const* rows, const float* weights, int count, std::size_t length)
    {
        accumulate_rows(acc, rows, weights, count, length);
    }
#undef QUILLORA_CLONES

    template <typename T> QImage resample_bicubic(const QImage& picture, const RowForm& form, int width, int height)
    {
        QImage result(width, height, QImage::Format_RGB32);
        if (result.isNull())
            return {};
        const Taps across = make_taps(picture.width(), width);
        const Taps down = make_taps(picture.height(), height);
        // 65535 / 257 is exactly 255, so 16-bit white stays white. The factor is applied after
        // both passes, which leaves a single rounding to bytes at the very end.
        const float to_8_bit = form.sixteen_bit ? 1.0f / 257.0f : 1.0f;
        const int channels = form.channels;
        const std::size_t row_length = static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(channels);
        // The non-const bits() may detach the image, so it is called once here; the workers only
        // compute addresses from the pointer.
        uchar* const out_bits = result.bits();
        const qsizetype out_stride = result.bytesPerLine();

        // Each output row is computed alone (vertical pass into one float row, then the horizontal
        // pass), so the result does not depend on how the rows are split between workers.
        parallel_for(height, [&](int begin, int end) {
            // make_taps gives no output row more than down.stride taps, and they are consecutive
            // source rows, so each gets its own slot and all the pointers in `sources` are valid
            // together.
            SourceRows<T> rows(picture, form, down.stride);
            std::vector<float> acc(row_length);
            std::vector<const T*> sources(static_cast<std::size_t>(down.stride));
            for (int oy = begin; oy < end; ++oy) {
                const auto oyi = static_cast<std::size_t>(oy);
                const int first = down.first[oyi];
                const int count = down.count[oyi];
                for (int t = 0; t < count; ++t)
                    sources[static_cast<std::size_t>(t)] = rows.row(first + t);
                // The accumulating functions only add, so the sums of the previous output row have
                // to be cleared first.
                std::fill(acc.begin(), acc.end(), 0.0f);
                accumulate_column_block(acc.data(), sources.data(),
                    down.weights.data() + oyi * static_cast<std::size_t>(down.stride), count, row_length);

                auto* line = reinterpret_cast<QRgb*>(out_bits + oy * out_stride);
                for (int ox = 0; ox < width; ++ox) {
                    const auto oxi = static_cast<std::size_t>(ox);
                    const float* weights = across.weights.data() + oxi * static_cast<std::size_t>(across.stride);
                    // `first` counts pixels but the accumulator counts samples: with four
                    // channels, a first pixel of 10 starts at acc[40].
                    const float* pixel
                        = acc.data() + static_cast<std::size_t>(across.first[oxi]) * static_cast<std::size_t>(channels);
                    const int n = across.count[oxi];
                    if (channels == 1) {
                        float grey = 0.0f;
                        for (int t = 0; t < n; ++t)
                            grey += weights[t] * pixel[t];
                        const int value = to_byte(grey * to_8_bit);
                        line[ox] = qRgb(value, value, value);
                    } else {
                        // Alpha gets no sum of its own here: the colour is already over black and
                        // qRgb makes the pixel opaque.
                        float red = 0.0f;
                        float green = 0.0f;
                        float blue = 0.0f;
                        for (int t = 0; t < n; ++t) {
                            const float* p = pixel + 4 * t;
                            red += weights[t] * p[form.red];
                            green += weights[t] * p[form.green];
                            blue += weights[t] * p[form.blue];
                        }
                        line[ox] = qRgb(to_byte(red * to_8_bit), to_byte(green * to_8_bit), to_byte(blue * to_8_bit));
                    }
                }
            }
        });
        return result;
    }

    // The picture as RGB32 at its own size, its colour over black: each pixel read as the
    // resampler reads it.
    template <typename T> QImage natural_size(const QImage& picture, const RowForm& form)
    {
        QImage result(picture.size(), QImage::Format_RGB32);
        if (result.isNull())
            return {};
        const float to_8_bit = form.sixteen_bit ? 1.0f / 257.0f : 1.0f;
        const auto byte = [to_8_bit](T value) { return to_byte(static_cast<float>(value) * to_8_bit); };
        const int width = picture.width();
        uchar* const out_bits = result.bits();
        const qsizetype out_stride = result.bytesPerLine();
        parallel_for(picture.height(), [&](int begin, int end) {
            // A ring of one row is enough, since each row is used up before the next is asked for.
            SourceRows<T> rows(picture, form, 1);
            for (int y = begin; y < end; ++y) {
                const T* pixel = rows.row(y);
                auto* line = reinterpret_cast<QRgb*>(out_bits + y * out_stride);
                for (int x = 0; x < width; ++x, pixel += form.channels)
                    line[x] = form.channels == 1
                        ? qRgb(byte(pixel[0]), byte(pixel[0]), byte(pixel[0]))
                        : qRgb(byte(pixel[form.red]), byte(pixel[form.green]), byte(pixel[form.blue]));
            }
        });
        return result;
    }

    // A colour over black, opaque.
    QRgb over_black(QRgb colour)
    {
        // qRgb sets alpha to 255, so white at alpha 128 becomes an opaque grey of 128.
        const QRgb premultiplied = qPremultiply(colour);
        return qRgb(qRed(premultiplied), qGreen(premultiplied), qBlue(premultiplied));
    }

    // Palette and one-bit pictures: interpolated colours would be colours the picture never had.
    QImage resample_nearest(const QImage& picture, int width, int height)
    {
        QImage result(width, height, QImage::Format_RGB32);
        if (result.isNull())
            return {};
        // The palette has 256 entries however short the picture's table is, so a pixel index past
        // the table's end reads black and not memory outside it. Compositing is done here once per
        // colour, not once per pixel.
        std::vector<QRgb> palette(256, qRgb(0, 0, 0));
        const QList<QRgb> table = picture.colorTable();
        for (qsizetype i = 0; i < std::min<qsizetype>(table.size(), 256); ++i)
            palette[static_cast<std::size_t>(i)] = over_black(table[i]);

        // The source pixel under the centre of output pixel i, (i + 0.5) × in / out rounded down.
        // Going from 10 pixels to 4 it picks 1, 3, 6 and 8. The result stays below `in`, and for
        // equal sizes it is i itself. The products need 64 bits, as two large sides multiplied
        // exceed int.
        const auto source_index = [](int i, int in, int out) {
            return static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * in / (2 * static_cast<std::int64_t>(out)));
        };
        // The columns are the same for every output row, so they are worked out once and shared by
        // the workers.
        std::vector<int> xs(static_cast<std::size_t>(width));
        for (int ox = 0; ox < width; ++ox)
            xs[static_cast<std::size_t>(ox)] = source_index(ox, picture.width(), width);

        const QImage::Format format = picture.format();
        uchar* const out_bits = result.bits();
        const qsizetype out_stride = result.bytesPerLine();
        parallel_for(height, [&](int begin, int end) {
            for (int oy = begin; oy < end; ++oy) {
                const uchar* source = picture.constScanLine(source_index(oy, picture.height(), height));
                auto* line = reinterpret_cast<QRgb*>(out_bits + oy * out_stride);
                for (int ox = 0; ox < width; ++ox) {
                    // One-bit rows pack eight pixels to a byte, Mono from the highest bit down and
                    // MonoLSB from the lowest up: x = 10 is in byte 1, at bit 5 for Mono and bit 2
                    // for MonoLSB.
                    const int x = xs[static_cast<std::size_t>(ox)];
                    int index = 0;
                    if (format == QImage::Format_Indexed8)
                        index = source[x];
                    else if (format == QImage::Format_Mono)
                        index = (source[x >> 3] >> (7 - (x & 7))) & 1;
                    else
                        index = (source[x >> 3] >> (x & 7)) & 1;
                    line[ox] = palette[static_cast<std::size_t>(index)];
                }
            }
        });
        return result;
    }

    // Keep this in step with resample_nearest, whose last branch takes whatever is neither
    // Indexed8 nor Mono for MonoLSB.
    bool is_palette_or_bilevel(QImage::Format format)
    {
        return format == QImage::Format_Indexed8 || format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
    }

} // namespace

QImage resample_for_display(const QImage& picture, int width, int height)
{
    // An output side of 0 would otherwise become a divisor in make_taps and in source_index.
    if (picture.isNull() || width <= 0 || height <= 0)
        return {};
    // The preview is a nicety: short of memory for its rows, there is none.
    try {
        if (is_palette_or_bilevel(picture.format()))
            return resample_nearest(picture, width, height);
        const RowForm form = row_form(picture.format());
        // The template argument must follow this flag, because SourceRows reinterprets the stored
        // bytes as samples of that type.
        if (form.sixteen_bit)
            return resample_bicubic<std::uint16_t>(picture, form, width, height);
        return resample_bicubic<std::uint8_t>(picture, form, width, height);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

QImage display_form(const QImage& picture)
{
    if (picture.isNull())
        return {};
    if (picture.format() == QImage::Format_RGB32)
        return picture; // shared, not copied
    // The resampler's rows at scale 1, in our own parallel loop: Qt's whole-picture conversion
    // hands its bands to a pool whose threads, when they cannot start, leave it waiting for good.
    try {
        // At equal sizes nearest neighbour picks each pixel itself, so this amounts to a palette
        // lookup.
        if (is_palette_or_bilevel(picture.format()))
            return resample_nearest(picture, picture.width(), picture.height());
        const RowForm form = row_form(picture.format());
        if (form.sixteen_bit)
            return natural_size<std::uint16_t>(picture, form);
        return natural_size<std::uint8_t>(picture, form);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace quillora
