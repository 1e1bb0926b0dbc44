#include "road/banded_jpeg.h"

#include "road/band_pipeline.h"
#include "road/road_memory.h"

#include "base/parallel.h"
#include "base/picture_memory.h"
#include "export/jpeg_encode.h"
#include "metadata/embed.h"
#include "metadata/metadata.h"
#include "picture/container_walk.h"
#include "picture/decode.h"
#include "picture/sniff.h"
#include "watermark/estimate.h"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <system_error>
#include <mutex>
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

    std::optional<Result<Encoded>> banded_road(QByteArray& bytes, Font& font, const RequestFor& request_for,
        const EncodeOptions& encode, int band_rows, StampNotes* notes)
    {
        // Whatever the whole-picture road refuses, it refuses in its own words.
        if (sniff_format(bytes) != PictureFormat::Jpeg || !declared_lengths_fit(bytes, bytes.size()))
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

        Warned<PictureMetadata> read = read_metadata(bytes);
        const PictureMetadata& metadata = read.value;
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

        Warned<QByteArray> out = embed_metadata(*file, size, false, metadata, encode.metadata, encode.recipe);
        read.warnings.merge(out.warnings);
        return Encoded { std::move(out.value), std::move(read.warnings) };
    }

} // namespace

std::optional<Result<Encoded>> watermark_jpeg_banded(const QByteArray& bytes, Font& font,
    const WatermarkRequest& request, const EncodeOptions& encode, int band_rows, StampNotes* notes)
{
    const RequestFor same = [&](const QSize&, const PictureMetadata&) { return request; };
    QByteArray shared = bytes; // the caller's stay
    return watermark_jpeg_banded(shared, font, same, encode, band_rows, notes);
}

std::optional<Result<Encoded>> watermark_jpeg_banded(QByteArray& bytes, Font& font, const RequestFor& request_for,
    const EncodeOptions& encode, int band_rows, StampNotes* notes)
{
    try {
        return banded_road(bytes, font, request_for, encode, band_rows, notes);
    } catch (const std::bad_alloc&) {
        return not_enough_memory({});
    }
}

} // namespace quillora
