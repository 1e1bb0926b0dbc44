#include "cli/banded_jpeg.h"

#include "export/jpeg_encode.h"
#include "base/picture_memory.h"
#include "metadata/embed.h"
#include "metadata/metadata.h"
#include "picture/container_walk.h"
#include "picture/decode.h"
#include "watermark/estimate.h"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <new>
#include <system_error>
#include <mutex>
#include <thread>
#include <vector>

namespace quillora {

namespace {

    // Bands in flight: one being decoded and stamped, one being encoded, one waiting between.
    constexpr int kSlots = 3;

    // Stamped bands passed from the decoding thread to the encoding one, and back when written.
    class BandQueue {
    public:
        void push_ready(int slot)
        {
            update([&] { ready_.push_back(slot); });
        }
        void push_free(int slot)
        {
            update([&] { free_.push_back(slot); });
        }
        // The decoding side has ended: the encoding side stops once the ready bands are written.
        void end()
        {
            update([&] { ended_ = true; });
        }
        // The encoding side has failed: the decoding side stops.
        void fail()
        {
            update([&] { failed_ = true; });
        }
        // The next band to encode; -1 once the decoding side has ended and none is left.
        int pop_ready()
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
            return take(ready_);
        }
        // A slot to decode into; -1 once the encoding side has failed.
        int pop_free()
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !free_.empty() || failed_; });
            return failed_ ? -1 : take(free_);
        }

    private:
        template <typename Change> void update(const Change& change)
        {
            {
                const std::lock_guard lock(mutex_);
                change();
            }
            changed_.notify_all();
        }
        static int take(std::deque<int>& queue)
        {
            if (queue.empty())
                return -1;
            const int slot = queue.front();
            queue.pop_front();
            return slot;
        }

        std::mutex mutex_;
        std::condition_variable changed_;
        std::deque<int> ready_;
        std::deque<int> free_;
        bool ended_ = false;
        bool failed_ = false;
    };

    // One band: the memory decoded into, and the picture rows it holds once stamped.
    struct Slot {
        QImage storage;
        QImage band;
        int rows = 0;
    };

    // Hands a band's rows to take in groups of 16, the way libjpeg works through them.
    template <typename Pointer, typename RowOf, typename Take>
    Status in_groups(int height, const RowOf& row_of, const Take& take)
    {
        constexpr int kRowsAtOnce = 16;
        std::array<Pointer, kRowsAtOnce> rows {};
        for (int y = 0; y < height; y += kRowsAtOnce) {
            const int n = std::min(kRowsAtOnce, height - y);
            for (int i = 0; i < n; ++i)
                rows[static_cast<std::size_t>(i)] = row_of(y + i);
            if (Status done = take(std::span<Pointer const>(rows.data(), static_cast<std::size_t>(n))); !done)
                return done;
        }
        return success();
    }

    Status write_band(JpegWriter& writer, const QImage& band)
    {
        return in_groups<const std::uint8_t*>(
            band.height(), [&](int y) { return band.constScanLine(y); },
            [&](std::span<const std::uint8_t* const> rows) { return writer.write_rows(rows); });
    }

    Status read_band(JpegDecoder& decoder, QImage& band)
    {
        return in_groups<std::uint8_t*>(
            band.height(), [&](int y) { return band.scanLine(y); },
            [&](std::span<std::uint8_t* const> rows) { return decoder.read_rows(rows); });
    }

} // namespace

bool takes_banded_road(const JpegHeader& header, const EncodeOptions& encode)
{
    return header.orientation == 1 && encode.format == ImageFormat::Jpeg && !encode.parallel
        && std::int64_t(header.width) * header.height <= kMaxPixels;
}

int band_rows_for(int width)
{
    constexpr std::int64_t kBandBytes = std::int64_t(2) << 20;
    const std::int64_t rows = kBandBytes / (4 * std::max<std::int64_t>(1, width));
    return static_cast<int>(std::clamp<std::int64_t>(rows / 16 * 16, 16, 1024));
}

std::int64_t banded_road_memory(const JpegHeader& header, std::int64_t file_bytes)
{
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    // A stamped grey band is a converted copy beside its grey rows.
    const std::int64_t band = width * band_rows_for(header.width) * (header.grey ? 5 : 4);
    // The written file grows by doubling: up to twice a generous quarter byte a pixel.
    const std::int64_t written = width * height / 2;
    // The tiled layer's rows and its turn, the single line's box, libjpeg's own rows: a few MiB.
    constexpr std::int64_t kFixed = std::int64_t(4) << 20;
    return file_bytes + (kSlots + 1) * band + written + header.coefficient_bytes + 8 * (width + height) + kFixed;
}

namespace {

    std::optional<Result<QByteArray>> banded_road(const QByteArray& bytes, Font& font, const RequestFor& request_for,
        const EncodeOptions& encode, std::string* warning, int band_rows, StampNotes* notes)
    {
        // Whatever the whole-picture road refuses, it refuses in its own words.
        if (!bytes.startsWith("\xff\xd8") || !declared_lengths_fit(bytes, bytes.size()))
            return std::nullopt;
        auto opened = JpegDecoder::open(bytes);
        if (!opened || !takes_banded_road((*opened)->header(), encode))
            return std::nullopt;
        JpegDecoder& decoder = **opened;
        const JpegHeader& header = decoder.header();
        const QSize size(header.width, header.height);
        const QImage::Format format = header.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
        if (band_rows <= 0)
            band_rows = band_rows_for(header.width);
        band_rows = std::min(band_rows, header.height);

        std::string metadata_warning;
        const PictureMetadata metadata = read_metadata(bytes, &metadata_warning);
        const QColorSpace space = metadata.icc.isEmpty() ? QColorSpace() : QColorSpace::fromIccProfile(metadata.icc);

        const WatermarkRequest request = request_for(size, metadata);
        // A colour chosen from the picture needs the picture whole.
        if (request.style.auto_color)
            return std::nullopt;
        auto stamp = BandStamp::prepare(size, font, request, estimated_width(request.text), {}, notes);
        if (!stamp)
            return Error { stamp.error() };

        std::vector<Slot> in_flight(kSlots);
        for (Slot& slot : in_flight) {
            slot.storage = QImage(header.width, band_rows, format);
            if (slot.storage.isNull())
                return not_enough_memory(size);
        }
        // The decoded picture's density (the file's, else QImage's own), as the whole road encodes it.
        apply_density(in_flight.front().storage, header);
        const JpegSettings settings { encode.quality, in_flight.front().storage.dotsPerMeterX(),
            in_flight.front().storage.dotsPerMeterY(), encode.subsampling };
        auto writer = JpegWriter::start(size, JpegInput::Rgbx, settings);
        if (!writer)
            return Error { writer.error() };
        if (Status started = decoder.start(header.grey ? JpegPixels::Grey : JpegPixels::Rgb32); !started)
            return Error { started.error() };

        BandQueue queue;
        for (int i = 0; i < kSlots; ++i)
            queue.push_free(i);
        Status encoded = success();
        std::thread encoder;
        try {
            encoder = std::thread([&] {
                for (int at = queue.pop_ready(); at >= 0; at = queue.pop_ready()) {
                    Slot& slot = in_flight[static_cast<std::size_t>(at)];
                    encoded = write_band(**writer, slot.band);
                    slot.band = QImage();
                    if (!encoded) {
                        queue.fail();
                        return;
                    }
                    queue.push_free(at);
                }
            });
        } catch (const std::system_error&) {
            return std::nullopt; // no thread to encode on: the whole road needs none
        }

        Status made = success();
        for (int y0 = 0; y0 < header.height && made; y0 += band_rows) {
            const int at = queue.pop_free();
            if (at < 0)
                break;
            Slot& slot = in_flight[static_cast<std::size_t>(at)];
            const int rows = std::min(band_rows, header.height - y0);
            // A view of the slot's memory in the decoded picture's format, colour space and density,
            // so the stamp converts it as it converts the whole picture.
            slot.band = QImage(slot.storage.bits(), header.width, rows, slot.storage.bytesPerLine(), format);
            apply_density(slot.band, header);
            if (space.isValid())
                slot.band.setColorSpace(space);
            made = read_band(decoder, slot.band);
            if (made)
                made = stamp->stamp(slot.band, y0);
            if (made)
                queue.push_ready(at);
        }
        queue.end();
        encoder.join();
        if (!made)
            return Error { made.error() };
        if (!encoded)
            return Error { encoded.error() };
        if (Status finished = decoder.finish(); !finished)
            return Error { finished.error() };
        auto file = (*writer)->finish();
        if (!file)
            return Error { file.error() };

        std::string embed_warning;
        QByteArray out = embed_metadata(*file, size, false, metadata, encode.metadata, encode.recipe, &embed_warning);
        if (warning) {
            *warning = metadata_warning;
            if (!embed_warning.empty())
                *warning += (warning->empty() ? "" : "; ") + embed_warning;
        }
        return out;
    }

} // namespace

std::optional<Result<QByteArray>> watermark_jpeg_banded(const QByteArray& bytes, Font& font,
    const WatermarkRequest& request, const EncodeOptions& encode, std::string* warning, int band_rows,
    StampNotes* notes)
{
    const RequestFor same = [&](const QSize&, const PictureMetadata&) { return request; };
    return watermark_jpeg_banded(bytes, font, same, encode, warning, band_rows, notes);
}

std::optional<Result<QByteArray>> watermark_jpeg_banded(const QByteArray& bytes, Font& font,
    const RequestFor& request_for, const EncodeOptions& encode, std::string* warning, int band_rows, StampNotes* notes)
{
    try {
        return banded_road(bytes, font, request_for, encode, warning, band_rows, notes);
    } catch (const std::bad_alloc&) {
        return not_enough_memory({});
    }
}

} // namespace quillora
