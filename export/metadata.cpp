/*
 * Pulls the colour profile, EXIF, XMP and IPTC blocks out of a picture file's bytes through exiv2.
 * read_metadata returns no error: a block that cannot be read stays empty, and the reasons gather
 * in one string handed over at the end. The session object spans the exiv2 work, and its warnings
 * join that string last.
 */
#include "export/metadata.h"

#include "export/exiv2_session.h"

#include <exception>

namespace quillora {

namespace {
    // Copies, so the result outlives the exiv2 buffer it came from; a size of zero or less gives
    // an empty array.
    QByteArray to_bytes(const Exiv2::byte* data, long size)
    {
        return size > 0 ? QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)) : QByteArray();
    }

    // Joins with "; " between entries only: "a" then "b" gives "a; b", and an empty line adds
    // nothing.
    void add_warning(std::string& warnings, const std::string& line)
    {
        if (line.empty())
            return;
        if (!warnings.empty())
            warnings += "; ";
        warnings += line;
    }
} // namespace

PictureMetadata read_metadata(const QByteArray& file_bytes, std::string* warning)
{
    PictureMetadata out;
    std::string problems;
    {
        Exiv2Session session;
        const auto* data = reinterpret_cast<const Exiv2::byte*>(file_bytes.constData());
        const auto size = static_cast<long>(file_bytes.size());
        // A format exiv2 does not know carries nothing it could read: no warning.
        if (file_bytes.isEmpty() || Exiv2::ImageFactory::getType(data, size) == Exiv2::ImageType::none)
            return out;
        try {
            auto image = open_in_memory(file_bytes);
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
                    // The encoder needs a definite byte order, and not every file supplies one.
                    if (order == Exiv2::invalidByteOrder)
                        order = Exiv2::littleEndian;
                    // With no earlier block passed in, the EXIF data is serialised from scratch.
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
        } catch (const std::exception& e) {
            // Opening or parsing failed as a whole, so blocks already copied are dropped too.
            add_warning(problems, e.what());
            out = {};
        }
        // Must run before the closing brace ends the session.
        add_warning(problems, session.warnings());
    }
    // The caller's string is left untouched when there were no problems.
    if (warning != nullptr && !problems.empty())
        *warning = "metadata that could not be read was skipped: " + problems;
    return out;
}

} // namespace quillora
