#include "cli/banded_jpeg.h"

#include "base/parallel.h"
#include "base/picture_memory.h"
#include "export/jpeg_encode.h"
#include "metadata/embed.h"
#include "metadata/metadata.h"
#include "picture/container_walk.h"
#include "picture/decode.h"
#include "watermark/estimate.h"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <new>
#include <system_error>
#include <mutex>
#include <thread>
#include <vector>

namespace quillora {

namespace {

    // At most this many threads stamp bands while one decodes and one encodes: more would
    // outrun the decoder and only hold more bands.
    constexpr int kMaxStampers = 3;

    // Bands in flight: one being decoded, one for each stamper, one being encoded, one waiting.
    int slots_for(int stampers) { return stampers + 3; }

    // The decoding thread stamps too when the cores are too few for stampers of their own.
    int stampers_for(int workers) { return std::clamp(workers - 2, 0, kMaxStampers); }

    // The bands between the decoding, stamping and encoding threads. A band is decoded into a
    // free slot, waits to be stamped, is stamped by whichever stamper takes it, and is encoded
    // in picture order; its slot is then free again. Every wait ends once any side has failed.
    class BandPipeline {
    public:
        explicit BandPipeline(int slot_count)
            : band_in_slot_(static_cast<std::size_t>(slot_count), -1)
        {
            // Room for every slot in each queue, so no queue allocates on the other threads.
            for (std::vector<int>* queue : { &free_, &decoded_, &stamped_ })
                queue->reserve(static_cast<std::size_t>(slot_count));
            for (int i = 0; i < slot_count; ++i)
                free_.push_back(i);
        }
        // A slot to decode band into; -1 once a side has failed.
        int take_free(int band)
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !free_.empty() || failed_; });
            if (failed_)
                return -1;
            const int slot = take(free_);
            band_in_slot_[static_cast<std::size_t>(slot)] = band;
            return slot;
        }
        // The slot's band is decoded (stamped too, with stamped).
        void decoded(int slot, bool stamped)
        {
            update([&] { (stamped ? stamped_ : decoded_).push_back(slot); });
        }
        // The decoding side has ended: the others stop once the bands left are done.
        void end()
        {
            update([&] { ended_ = true; });
        }
        void fail()
        {
            update([&] { failed_ = true; });
        }
        // A decoded band to stamp; -1 once the decoding side has ended and none is left, or a
        // side has failed.
        int take_decoded()
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !decoded_.empty() || ended_ || failed_; });
            return failed_ ? -1 : take(decoded_);
        }
        void stamped(int slot)
        {
            update([&] { stamped_.push_back(slot); });
        }
        // The slot holding band once it is stamped; -1 once a side has failed.
        int take_stamped(int band)
        {
            std::unique_lock lock(mutex_);
            auto at = stamped_.end();
            changed_.wait(lock, [&] {
                at = std::find_if(stamped_.begin(), stamped_.end(),
                    [&](int slot) { return band_in_slot_[static_cast<std::size_t>(slot)] == band; });
                return at != stamped_.end() || failed_;
            });
            if (failed_)
                return -1;
            const int slot = *at;
            stamped_.erase(at);
            return slot;
        }
        void written(int slot)
        {
            update([&] {
                band_in_slot_[static_cast<std::size_t>(slot)] = -1;
                free_.push_back(slot);
            });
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
        static int take(std::vector<int>& queue)
        {
            if (queue.empty())
                return -1;
            const int slot = queue.front();
            queue.erase(queue.begin());
            return slot;
        }

        std::mutex mutex_;
        std::condition_variable changed_;
        std::vector<int> band_in_slot_;
        std::vector<int> free_;
        std::vector<int> decoded_;
        std::vector<int> stamped_;
        bool ended_ = false;
        bool failed_ = false;
    };

    // The thread's worker count for the parallel loops, as it was again at the end of the scope.
    class PinnedWorkers {
    public:
        explicit PinnedWorkers(int workers) { set_worker_count(workers); }
        PinnedWorkers(const PinnedWorkers&) = delete;
        PinnedWorkers& operator=(const PinnedWorkers&) = delete;
        ~PinnedWorkers() { set_worker_count(before_); }

    private:
        int before_ = worker_count();
    };

    // One band: the memory decoded into, and the picture rows it holds once stamped.
    struct Slot {
        QImage storage;
        QImage band;
        int y0 = 0;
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
    constexpr std::int64_t kBandBytes = std::int64_t(512) << 10;
    const std::int64_t rows = kBandBytes / (4 * std::max<std::int64_t>(1, width));
    return static_cast<int>(std::clamp<std::int64_t>(rows / 16 * 16, 16, 1024));
}

std::int64_t banded_road_memory(const JpegHeader& header, std::int64_t file_bytes)
{
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    // A stamped grey band is a converted copy beside its grey rows.
    const std::int64_t band = width * band_rows_for(header.width) * (header.grey ? 5 : 4);
    // The written file: a block of a quarter byte a pixel mapped at the start, of which only the
    // pages written count, doubled in place past it; a generous three eighths.
    const std::int64_t written = width * height * 3 / 8;
    // The tiled layer's rows and its turn, the single line's box, libjpeg's own rows.
    constexpr std::int64_t kFixed = std::int64_t(2) << 20;
    // As many bands as the calling thread's workers give stampers (in the batch, the job's own).
    const int stampers = stampers_for(worker_count());
    return file_bytes + (slots_for(stampers) + 1) * band + written + header.coefficient_bytes + 8 * (width + height)
        + kFixed;
}

namespace {

    std::optional<Result<QByteArray>> banded_road(QByteArray& bytes, Font& font, const RequestFor& request_for,
        const EncodeOptions& encode, std::string* warning, int band_rows, StampNotes* notes)
    {
        // Whatever the whole-picture road refuses, it refuses in its own words.
        if (!bytes.startsWith("\xff\xd8") || !declared_lengths_fit(bytes, bytes.size()))
            return std::nullopt;
        auto opened = JpegDecoder::open(bytes);
        if (!opened || !takes_banded_road((*opened)->header(), encode))
            return std::nullopt;
        JpegDecoder& decoder = **opened;
        const JpegHeader header = decoder.header(); // a copy: the decoder goes before the end
        const QSize size(header.width, header.height);
        const QImage::Format format = header.grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888;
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

        const int stampers = stampers_for(worker_count());
        // A band's memory is had when the band is first decoded into it: after libjpeg has read
        // a progressive file whole and the file's bytes have gone.
        std::vector<Slot> in_flight(static_cast<std::size_t>(slots_for(stampers)));
        // The decoded picture's density (the file's, else QImage's own), as the whole road encodes it.
        QImage density(1, 1, format);
        apply_density(density, header);
        const JpegSettings settings { encode.quality, density.dotsPerMeterX(), density.dotsPerMeterY(),
            encode.subsampling };
        auto writer = JpegWriter::start(size, JpegInput::Rgbx, settings);
        if (!writer)
            return Error { writer.error() };
        // Colour decodes straight to RGBA (libjpeg sets the fourth byte to 255), the layout the
        // stamp leaves a band in, so no pass rewrites the pixels.
        if (Status started = decoder.start(header.grey ? JpegPixels::Grey : JpegPixels::Rgbx); !started)
            return Error { started.error() };

        const int bands = (header.height + band_rows - 1) / band_rows;
        BandPipeline pipeline(slots_for(stampers));
        Status made = success();
        Status stamped = success();
        Status encoded = success();
        std::mutex stamp_failure;
        const auto stamp_slot = [&](Slot& slot) {
            Status done = stamp->stamp(slot.band, slot.y0);
            if (!done) {
                const std::lock_guard lock(stamp_failure);
                if (stamped)
                    stamped = std::move(done);
                return false;
            }
            return true;
        };

        std::vector<std::jthread> threads;
        // However this thread leaves, the others are told to stop before they are joined.
        const struct StopFirst {
            BandPipeline& pipeline;
            ~StopFirst() { pipeline.fail(); }
        } stop_first { pipeline };
        // An exception on another thread (memory short for an error's words) stops the road
        // instead of the program.
        std::atomic<bool> thrown { false };
        const auto guarded = [&](auto body) {
            return [&, body] {
                try {
                    body();
                } catch (...) {
                    thrown = true;
                    pipeline.fail();
                }
            };
        };
        try {
            threads.emplace_back(guarded([&] {
                for (int band = 0; band < bands; ++band) {
                    const int at = pipeline.take_stamped(band);
                    if (at < 0)
                        return;
                    Slot& slot = in_flight[static_cast<std::size_t>(at)];
                    encoded = write_band(**writer, slot.band);
                    slot.band = QImage();
                    if (!encoded) {
                        pipeline.fail();
                        return;
                    }
                    pipeline.written(at);
                }
            }));
            for (int i = 0; i < stampers; ++i)
                threads.emplace_back(guarded([&] {
                    set_worker_count(1); // the band is this thread's alone
                    for (int at = pipeline.take_decoded(); at >= 0; at = pipeline.take_decoded()) {
                        if (!stamp_slot(in_flight[static_cast<std::size_t>(at)])) {
                            pipeline.fail();
                            return;
                        }
                        pipeline.stamped(at);
                    }
                }));
        } catch (const std::system_error&) {
            return std::nullopt; // no threads to work on: the whole road needs none
        }

        // The road is taken: a file libjpeg holds whole is not needed beside the bands.
        if (decoder.read_whole())
            bytes = QByteArray();

        // Stamping here, the band is this thread's alone.
        std::optional<PinnedWorkers> alone;
        if (stampers == 0)
            alone.emplace(1);
        for (int band = 0; band < bands; ++band) {
            const int at = pipeline.take_free(band);
            if (at < 0)
                break;
            Slot& slot = in_flight[static_cast<std::size_t>(at)];
            if (slot.storage.isNull())
                slot.storage = QImage(header.width, band_rows, format);
            if (slot.storage.isNull()) {
                made = not_enough_memory(size);
                pipeline.fail();
                break;
            }
            slot.y0 = band * band_rows;
            const int rows = std::min(band_rows, header.height - slot.y0);
            // A view of the slot's memory in the decoded picture's format, colour space and density,
            // so the stamp converts it as it converts the whole picture.
            slot.band = QImage(slot.storage.bits(), header.width, rows, slot.storage.bytesPerLine(), format);
            apply_density(slot.band, header);
            if (space.isValid())
                slot.band.setColorSpace(space);
            made = read_band(decoder, slot.band);
            if (!made || (stampers == 0 && !stamp_slot(slot))) {
                pipeline.fail();
                break;
            }
            pipeline.decoded(at, stampers == 0);
        }
        alone.reset();
        pipeline.end();
        threads.clear(); // joins
        if (thrown)
            return not_enough_memory(size);
        if (!made)
            return Error { made.error() };
        if (!stamped)
            return Error { stamped.error() };
        if (!encoded)
            return Error { encoded.error() };
        if (Status finished = decoder.finish(); !finished)
            return Error { finished.error() };
        auto file = (*writer)->finish();
        if (!file)
            return Error { file.error() };
        // The bands and libjpeg's memory (a progressive file's coefficients) go before the
        // metadata is joined to a copy of the written file.
        in_flight.clear();
        opened->reset();
        writer->reset();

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
    QByteArray shared = bytes; // the caller's stay
    return watermark_jpeg_banded(shared, font, same, encode, warning, band_rows, notes);
}

std::optional<Result<QByteArray>> watermark_jpeg_banded(QByteArray& bytes, Font& font, const RequestFor& request_for,
    const EncodeOptions& encode, std::string* warning, int band_rows, StampNotes* notes)
{
    try {
        return banded_road(bytes, font, request_for, encode, warning, band_rows, notes);
    } catch (const std::bad_alloc&) {
        return not_enough_memory({});
    }
}

} // namespace quillora
