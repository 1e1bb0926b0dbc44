#include "metadata/metadata.h"

#include "metadata/exiv2_session.h"

#include <exception>

namespace quillora {

namespace {
    // Copies the data, so the result outlives the exiv2 buffer it came from. A size of zero or
    // less gives an empty array without looking at the pointer.
    QByteArray to_bytes(const Exiv2::byte* data, long size)
    {
        return size > 0 ? QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)) : QByteArray();
    }

    using Problems = std::vector<std::string>;

    void add_warning(Problems& problems, const std::string& line)
    {
        if (!line.empty())
            problems.push_back(line);
    }

    // Everything exiv2 can serialise from an image it could open and read.
    void read_blocks(const QByteArray& bytes, PictureMetadata& out, Problems& problems)
    {
        auto image = open_in_memory(bytes);
        image->readMetadata();
        // Each block on its own, so one that cannot be serialised keeps the others.
        try {
            if (image->iccProfileDefined())
                out.icc = to_bytes(image->iccProfile()->pData_, image->iccProfile()->size_);
        } catch (const std::exception& e) {
            add_warning(problems, std::string("colour profile: ") + e.what());
        }
        try {
            if (!image->exifData().empty()) {
                Exiv2::Blob blob;
                Exiv2::ByteOrder order = image->byteOrder();
                if (order == Exiv2::invalidByteOrder)
                    order = Exiv2::littleEndian;
                Exiv2::ExifParser::encode(blob, nullptr, 0, order, image->exifData());
                out.exif = to_bytes(blob.data(), static_cast<long>(blob.size()));
            }
        } catch (const std::exception& e) {
            add_warning(problems, std::string("EXIF: ") + e.what());
        }
        if (!image->xmpPacket().empty())
            out.xmp = QByteArray::fromStdString(image->xmpPacket());
        try {
            if (!image->iptcData().empty()) {
                const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
                out.iptc = to_bytes(iptc.pData_, iptc.size_);
            }
        } catch (const std::exception& e) {
            add_warning(problems, std::string("IPTC: ") + e.what());
        }
    }

    // A JPEG whose EXIF segments no reader recognises any more, so that a broken EXIF block
    // does not take the colour profile, XMP and IPTC down with it. Empty when there is none.
    QByteArray hide_jpeg_exif(const QByteArray& bytes)
    {
        if (bytes.size() < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8)
            return {};
        QByteArray out = bytes;
        bool hidden = false;
        qsizetype at = 2;
        while (at + 4 <= out.size() && uchar(out[at]) == 0xFF) {
            const int marker = uchar(out[at + 1]);
            // The length is big-endian and counts its own two bytes but not the marker's two: a
            // segment at 2 with length 16 is followed by one at 20.
            const int length = (uchar(out[at + 2]) << 8) | uchar(out[at + 3]);
            // After the start of scan comes compressed data, not segments, and a length below 2
            // cannot even cover itself.
            if (marker == 0xDA || length < 2)
                break;
            if (marker == 0xE1 && out.mid(at + 4, 6) == QByteArray("Exif\0\0", 6)) {
                // Overwriting one byte keeps every length and offset valid. Writing to `out`
                // detaches it, so the caller's bytes stay unchanged.
                out[at + 4] = 'X';
                hidden = true;
            }
            at += 2 + length;
        }
        return hidden ? out : QByteArray();
    }

} // namespace

Warned<PictureMetadata> read_metadata(const QByteArray& file_bytes)
{
    Warned<PictureMetadata> read;
    PictureMetadata& out = read.value;
    Problems problems;
    {
        Exiv2Session session;
        const auto* data = reinterpret_cast<const Exiv2::byte*>(file_bytes.constData());
        const auto size = static_cast<long>(file_bytes.size());
        // A format exiv2 does not know carries nothing it could read: no warning.
        if (file_bytes.isEmpty())
            return read;
        try {
            // Telling the format apart reads the file's own lengths, and throws on bad ones too.
            if (Exiv2::ImageFactory::getType(data, size) == Exiv2::ImageType::none)
                return read;
            read_blocks(file_bytes, out, problems);
        } catch (const std::exception& e) {
            add_warning(problems, e.what());
            out = {};
            const QByteArray salvage = hide_jpeg_exif(file_bytes);
            if (!salvage.isEmpty()) {
                try {
                    read_blocks(salvage, out, problems);
                    add_warning(problems, "the EXIF block was left out");
                } catch (const std::exception& again) {
                    add_warning(problems, again.what());
                    out = {};
                }
            }
        }
        for (const std::string& line : session.warnings())
            add_warning(problems, line);
    }
    for (std::size_t i = 0; i < problems.size(); ++i)
        read.warnings.add(problems[i], i == 0 ? "metadata that could not be read was skipped: " : "");
    return read;
}

} // namespace quillora
