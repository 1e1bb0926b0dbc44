#include "road/banded_jpeg.h"

#include "road/band_run.h"
#include "road/road_memory.h"

#include "base/picture_memory.h"
#include "export/jpeg_encode.h"
#include "invisible/embed.h"
#include "metadata/embed.h"
#include "metadata/metadata.h"
#include "picture/container_walk.h"
#include "picture/decode.h"
#include "picture/sniff.h"
#include "watermark/estimate.h"

#include <QColorSpace>

#include <algorithm>
#include <new>

namespace quillora {

namespace {

    // The JPEG decoder when the picture takes this road, else nothing: whatever the whole-picture
    // road refuses, it refuses in its own words, and a turn or another output is its own.
    std::unique_ptr<JpegDecoder> open_for_bands(const QByteArray& bytes, const EncodeOptions& encode)
    {
        if (sniff_format(bytes) != PictureFormat::Jpeg || !declared_lengths_fit(bytes, bytes.size()))
            return nullptr;
        auto opened = JpegDecoder::open(bytes);
        if (!opened || !takes_banded_road((*opened)->header(), encode))
            return nullptr;
        return std::move(*opened);
    }

    // The encoder, at the decoded picture's density (the file's, else QImage's own), as the whole
    // road encodes it.
    Result<std::unique_ptr<JpegWriter>> start_writer(const JpegHeader& header, const EncodeOptions& encode)
    {
        QImage density(1, 1, decoded_format(header));
        apply_density(density, header);
        const JpegSettings settings { encode.quality, density.dotsPerMeterX(), density.dotsPerMeterY(),
            encode.subsampling };
        return JpegWriter::start(QSize(header.width, header.height), JpegInput::Rgbx, settings);
    }

    // The invisible mark prepared for the picture's size, when one is asked for.
    Result<std::optional<InvisibleMarker>> prepare_marker(QSize size, const InvisibleRequest* invisible)
    {
        if (!invisible || invisible->payload.empty())
            return std::optional<InvisibleMarker> {};
        auto marker = InvisibleMarker::prepare(size, invisible->payload, invisible->key);
        if (!marker)
            return Error { marker.error() };
        return std::optional<InvisibleMarker>(std::move(*marker));
    }

    std::optional<Result<Encoded>> banded_road(QByteArray& bytes, Font& font, const RequestFor& request_for,
        const EncodeOptions& encode, int band_rows, StampNotes* notes, RoadMarks marks)
    {
        std::unique_ptr<JpegDecoder> decoder = open_for_bands(bytes, encode);
        if (!decoder)
            return std::nullopt;
        const JpegHeader header = decoder->header(); // a copy: the decoder goes before the end
        const QSize size(header.width, header.height);
        if (band_rows <= 0)
            band_rows = band_rows_for(header.width);
        if (marks.invisible)
            band_rows = (band_rows + kMarkBandAlign - 1) / kMarkBandAlign * kMarkBandAlign;
        band_rows = std::min(band_rows, header.height);

        Warned<PictureMetadata> read = read_metadata(bytes);
        const PictureMetadata& metadata = read.value;
        const QColorSpace space = metadata.icc.isEmpty() ? QColorSpace() : QColorSpace::fromIccProfile(metadata.icc);
        const WatermarkRequest request = request_for(size, metadata);
        // A colour chosen from the picture needs the picture whole.
        if (request.style.auto_color)
            return std::nullopt;
        std::optional<BandStamp> stamp;
        if (marks.visible) {
            auto prepared = BandStamp::prepare(size, font, request, estimated_width(request.text), {}, notes);
            if (!prepared)
                return Error { prepared.error() };
            stamp.emplace(std::move(*prepared));
        }
        auto marker = prepare_marker(size, marks.invisible);
        if (!marker)
            return Error { marker.error() };

        auto writer = start_writer(header, encode);
        if (!writer)
            return Error { writer.error() };
        // Colour decodes straight to RGBA (libjpeg sets the fourth byte to 255), the layout the
        // stamp leaves a band in, so no pass rewrites the pixels.
        if (Status started = decoder->start(header.grey ? JpegPixels::Grey : JpegPixels::Rgbx); !started)
            return Error { started.error() };
        const BandMarks band_marks { stamp ? &*stamp : nullptr, *marker ? &**marker : nullptr };
        auto file = run_bands(bytes, *decoder, **writer, band_marks, space, band_rows);
        if (!file)
            return std::nullopt;
        if (!*file)
            return Error { file->error() };
        // The bands went with the run; libjpeg's memory (a progressive file's coefficients) goes
        // before the metadata is joined to a copy of the written file.
        decoder.reset();
        writer->reset();

        Warned<QByteArray> out = embed_metadata(**file, size, false, metadata, encode.metadata, encode.recipe);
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
    const EncodeOptions& encode, int band_rows, StampNotes* notes, RoadMarks marks)
{
    try {
        return banded_road(bytes, font, request_for, encode, band_rows, notes, marks);
    } catch (const std::bad_alloc&) {
        return not_enough_memory({});
    }
}

} // namespace quillora
