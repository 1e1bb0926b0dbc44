#include "road/band_run.h"

#include "road/band_pipeline.h"

#include "base/parallel.h"
#include "base/picture_memory.h"
#include "invisible/embed.h"
#include "watermark/rgba_rows.h"
#include "watermark/stamp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace quillora {

namespace {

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

    class BandRun {
    public:
        BandRun(JpegDecoder& decoder, JpegWriter& writer, BandMarks marks, QColorSpace space, int band_rows)
            : decoder_(decoder)
            , writer_(writer)
            , marks_(marks)
            , space_(std::move(space))
            , header_(decoder.header())
            , band_rows_(band_rows)
            , stampers_(stampers_for(worker_count()))
            // A band's memory is had when the band is first decoded into it: after libjpeg has
            // read a progressive file whole and the file's bytes have gone.
            , in_flight_(static_cast<std::size_t>(slots_for(stampers_)))
            , pipeline_(slots_for(stampers_))
        {
        }
        BandRun(const BandRun&) = delete;
        BandRun& operator=(const BandRun&) = delete;
        // However the run ends, the other threads are told to stop before they are joined.
        ~BandRun()
        {
            pipeline_.fail();
            threads_.clear();
        }

        // Starts the encoding and stamping threads; false when the system gives none.
        bool start_threads()
        {
            try {
                threads_.emplace_back([this] { guarded(&BandRun::encode_bands); });
                for (int i = 0; i < stampers_; ++i)
                    threads_.emplace_back([this] { guarded(&BandRun::stamp_bands); });
            } catch (const std::system_error&) {
                return false;
            }
            return true;
        }

        // Decodes every band (and stamps it, without stampers), then waits for the other threads.
        void decode_bands()
        {
            {
                // Stamping here, the band is this thread's alone.
                std::optional<PinnedWorkers> alone;
                if (stampers_ == 0)
                    alone.emplace(1);
                for (int band = 0; band < bands(); ++band) {
                    const int at = pipeline_.take_free(band);
                    if (at < 0)
                        break;
                    Slot& slot = in_flight_[static_cast<std::size_t>(at)];
                    made_ = decode_band(slot, band);
                    if (!made_ || (stampers_ == 0 && !stamp_slot(slot))) {
                        pipeline_.fail();
                        break;
                    }
                    pipeline_.decoded(at, stampers_ == 0);
                }
            }
            pipeline_.end();
            threads_.clear(); // joins
        }

        // The encoded file, or the first failure of any side.
        Result<QByteArray> finish()
        {
            if (thrown_)
                return not_enough_memory(size());
            for (const Status* failed : { &made_, &stamped_, &encoded_ })
                if (!*failed)
                    return Error { failed->error() };
            if (Status finished = decoder_.finish(); !finished)
                return Error { finished.error() };
            return writer_.finish();
        }

    private:
        QSize size() const { return { header_.width, header_.height }; }
        int bands() const { return (header_.height + band_rows_ - 1) / band_rows_; }

        // An exception on another thread (memory short for an error's words) stops the road
        // instead of the program.
        void guarded(void (BandRun::*side)())
        {
            try {
                (this->*side)();
            } catch (...) {
                thrown_ = true;
                pipeline_.fail();
            }
        }

        void encode_bands()
        {
            for (int band = 0; band < bands(); ++band) {
                const int at = pipeline_.take_stamped(band);
                if (at < 0)
                    return;
                Slot& slot = in_flight_[static_cast<std::size_t>(at)];
                encoded_ = write_band(writer_, slot.band);
                slot.band = QImage();
                if (!encoded_) {
                    pipeline_.fail();
                    return;
                }
                pipeline_.written(at);
            }
        }

        void stamp_bands()
        {
            set_worker_count(1); // the band is this thread's alone
            for (int at = pipeline_.take_decoded(); at >= 0; at = pipeline_.take_decoded()) {
                if (!stamp_slot(in_flight_[static_cast<std::size_t>(at)])) {
                    pipeline_.fail();
                    return;
                }
                pipeline_.stamped(at);
            }
        }

        Status mark_band(Slot& slot) const
        {
            if (marks_.stamp) {
                if (Status done = marks_.stamp->stamp(slot.band, slot.y0); !done)
                    return done;
            } else if (slot.band.format() != QImage::Format_RGBA8888) {
                slot.band = to_straight_rgba(std::move(slot.band));
                if (slot.band.isNull())
                    return not_enough_memory(size());
            }
            return marks_.marker ? marks_.marker->mark(slot.band, slot.y0) : success();
        }

        bool stamp_slot(Slot& slot)
        {
            Status done = mark_band(slot);
            if (!done) {
                const std::lock_guard lock(stamp_failure_);
                if (stamped_)
                    stamped_ = std::move(done);
                return false;
            }
            return true;
        }

        Status decode_band(Slot& slot, int band)
        {
            const QImage::Format format = decoded_format(header_);
            if (slot.storage.isNull())
                slot.storage = QImage(header_.width, band_rows_, format);
            if (slot.storage.isNull())
                return not_enough_memory(size());
            slot.y0 = band * band_rows_;
            const int rows = std::min(band_rows_, header_.height - slot.y0);
            // A view of the slot's memory in the decoded picture's format, colour space and density,
            // so the stamp converts it as it converts the whole picture.
            slot.band = QImage(slot.storage.bits(), header_.width, rows, slot.storage.bytesPerLine(), format);
            apply_density(slot.band, header_);
            if (space_.isValid())
                slot.band.setColorSpace(space_);
            return read_band(decoder_, slot.band);
        }

        JpegDecoder& decoder_;
        JpegWriter& writer_;
        const BandMarks marks_;
        const QColorSpace space_;
        const JpegHeader header_;
        const int band_rows_;
        const int stampers_;
        std::vector<Slot> in_flight_;
        BandPipeline pipeline_;
        Status made_ = success();
        Status stamped_ = success();
        Status encoded_ = success();
        std::mutex stamp_failure_;
        std::atomic<bool> thrown_ { false };
        std::vector<std::jthread> threads_; // last, so the threads go before what they use
    };

} // namespace

QImage::Format decoded_format(const JpegHeader& header)
{
    return header.grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888;
}

std::optional<Result<QByteArray>> run_bands(QByteArray& bytes, JpegDecoder& decoder, JpegWriter& writer,
    BandMarks marks, const QColorSpace& space, int band_rows)
{
    BandRun run(decoder, writer, marks, space, band_rows);
    if (!run.start_threads())
        return std::nullopt;
    if (decoder.read_whole())
        bytes = QByteArray();
    run.decode_bands();
    return run.finish();
}

} // namespace quillora
