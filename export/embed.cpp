/*
 * Puts the source's metadata into an already encoded picture, using exiv2 on the bytes in memory.
 * embed_metadata decides which blocks are wanted, and write_blocks decodes them, passes them
 * through the filters and writes them into a newly opened image. The filters take out embedded
 * copies of the picture and, under the Safe policy, EXIF and XMP positions, then correct the size
 * and orientation entries. If writing throws, a smaller set is tried and in the end the encoded
 * bytes are returned unchanged, with the reasons gathered in one warning text.
 */
#include "export/embed.h"

#include "export/exiv2_session.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string_view>

namespace quillora {

namespace {

    bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

    // Thumbnails and previews show the picture without its watermark; image-data pointers
    // point into a file that no longer exists.
    bool is_picture_copy(const Exiv2::Exifdatum& datum)
    {
        // The group named exactly "Image" is the main directory and stays, while numbered ones
        // such as "Image2" describe further images and go.
        const std::string group = datum.groupName();
        const std::string tag = datum.tagName();
        if (group == "Thumbnail" || group == "MpfInfo" || group.starts_with("SubImage") || group.starts_with("SubThumb")
            || (group.starts_with("Image") && group != "Image"))
            return true;
        if (contains(group, "Preview") || contains(group, "Thumb"))
            return true;
        if (contains(tag, "Preview") || contains(tag, "Thumbnail") || tag.starts_with("JPEGInterchangeFormat"))
            return true;
        // Within the main directory only the entries that locate pixel data or sub-directories are
        // dropped.
        return group == "Image"
            && (tag == "StripOffsets" || tag == "StripByteCounts" || tag == "TileOffsets" || tag == "TileByteCounts"
                || tag == "SubIFDs");
    }

    bool is_position(const Exiv2::Exifdatum& datum)
    {
        // GPSTag sits in the main directory and points to the GPS one, so it has to go together
        // with the GPSInfo entries.
        return datum.groupName() == "GPSInfo" || datum.tagName() == "GPSTag";
    }

    void filter_exif(Exiv2::ExifData& exif, QSize size, MetadataPolicy policy)
    {
        // erase returns the entry after the removed one, so the iterator advances only when an
        // entry is kept.
        for (auto it = exif.begin(); it != exif.end();) {
            if (is_picture_copy(*it) || (policy == MetadataPolicy::Safe && is_position(*it)))
                it = exif.erase(it);
            else
                ++it;
        }
        // The operator[] adds a missing key, so the orientation is set even if the source had
        // none; 1 means the rows are shown as stored. The size keys below are looked up first
        // because they are to be corrected, not added.
        exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
        for (const char* key : { "Exif.Photo.PixelXDimension", "Exif.Image.ImageWidth" })
            if (exif.findKey(Exiv2::ExifKey(key)) != exif.end())
                exif[key] = static_cast<std::uint32_t>(size.width());
        for (const char* key : { "Exif.Photo.PixelYDimension", "Exif.Image.ImageLength" })
            if (exif.findKey(Exiv2::ExifKey(key)) != exif.end())
                exif[key] = static_cast<std::uint32_t>(size.height());
    }

    void filter_xmp(Exiv2::XmpData& xmp, QSize size, MetadataPolicy policy)
    {
        for (auto it = xmp.begin(); it != xmp.end();) {
            const std::string key = it->key();
            // A prefix is compared because XMP arrays are flattened into one key for each item and
            // field, all beginning with the array's own key.
            const bool copy = key.starts_with("Xmp.xmp.Thumbnails") || key.starts_with("Xmp.xmp.PageInfo");
            // The second test finds GPS properties nested inside another structure, where the name
            // appears further along the key.
            const bool position = key.starts_with("Xmp.exif.GPS") || contains(key, "exif:GPS");
            if (copy || (policy == MetadataPolicy::Safe && position))
                it = xmp.erase(it);
            else
                ++it;
        }
        // Unlike in EXIF, the orientation too is changed only where the source states one, so a
        // packet without these properties gains none.
        const auto set_if_present = [&](const char* key, const std::string& value) {
            if (xmp.findKey(Exiv2::XmpKey(key)) != xmp.end())
                xmp[key] = value;
        };
        set_if_present("Xmp.tiff.Orientation", "1");
        set_if_present("Xmp.exif.PixelXDimension", std::to_string(size.width()));
        set_if_present("Xmp.tiff.ImageWidth", std::to_string(size.width()));
        set_if_present("Xmp.exif.PixelYDimension", std::to_string(size.height()));
        set_if_present("Xmp.tiff.ImageLength", std::to_string(size.height()));
    }

    // Takes no policy: the preview entries go whenever IPTC is written at all.
    void filter_iptc(Exiv2::IptcData& iptc)
    {
        for (auto it = iptc.begin(); it != iptc.end();) {
            if (contains(it->tagName(), "Preview"))
                it = iptc.erase(it);
            else
                ++it;
        }
    }

    // The ICC header names the colour model of the pixels it describes at bytes 16 to 19.
    bool profile_fits(const QByteArray& icc, bool gray)
    {
        // An ICC header is 128 bytes long, so anything shorter, an empty array included, is no
        // usable profile.
        if (icc.size() < 128)
            return false;
        const QByteArray model = icc.mid(16, 4);
        // The signature is four characters, so "RGB " needs its trailing space. An RGB profile on
        // a grey file, or the reverse, is refused here.
        return gray ? model == "GRAY" : model == "RGB ";
    }

    struct Blocks {
        bool icc = false;
        bool rest = false; // EXIF, XMP and IPTC
    };

    // Returns the file with the chosen blocks written. It opens encoded anew on each call, so an
    // attempt that threw leaves nothing behind for the next. Failures handled here add a message
    // ending in "; " to problems and drop one block; other exceptions go to the caller, which then
    // tries fewer blocks.
    QByteArray write_blocks(const QByteArray& encoded, QSize size, const PictureMetadata& metadata,
        MetadataPolicy policy, Blocks blocks, std::string& problems)
    {
        auto image = open_in_memory(encoded);
        image->clearMetadata();
        if (blocks.icc) {
            Exiv2::DataBuf icc(
                reinterpret_cast<const Exiv2::byte*>(metadata.icc.constData()), static_cast<long>(metadata.icc.size()));
            try {
                // The true asks exiv2 to check the profile, which throws if it is malformed.
                // Catching that here lets the EXIF, XMP and IPTC still be written.
                image->setIccProfile(icc, true);
            } catch (const std::exception& e) {
                problems += std::string("colour profile left out: ") + e.what() + "; ";
            }
        }
        if (blocks.rest) {
            if (!metadata.exif.isEmpty()) {
                Exiv2::ExifData exif;
                Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(metadata.exif.constData()),
                    static_cast<std::uint32_t>(metadata.exif.size()));
                // The filter works on the decoded entries before they are handed to the image, so
                // what it removes does not reach the file.
                filter_exif(exif, size, policy);
                image->setExifData(exif);
            }
            if (!metadata.xmp.isEmpty()) {
                Exiv2::XmpData xmp;
                if (Exiv2::XmpParser::decode(xmp, metadata.xmp.toStdString()) != 0) {
                    problems += "XMP left out: it could not be parsed; ";
                } else {
                    filter_xmp(xmp, size, policy);
                    image->setXmpData(xmp);
                }
            }
            if (!metadata.iptc.isEmpty()) {
                Exiv2::IptcData iptc;
                if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(metadata.iptc.constData()),
                        static_cast<std::uint32_t>(metadata.iptc.size()))
                    != 0) {
                    problems += "IPTC left out: it could not be parsed; ";
                } else {
                    filter_iptc(iptc);
                    image->setIptcData(iptc);
                }
            }
        }
        image->writeMetadata();
        return io_bytes(*image);
    }

} // namespace

// Returns the encoded bytes with the metadata the policy allows, or the same bytes when there is
// nothing to write. size and gray must describe the encoded picture, not its source, because they
// correct the size entries and choose the profile. The warning is left untouched when there is no
// problem.
QByteArray embed_metadata(const QByteArray& encoded, QSize size, bool gray, const PictureMetadata& metadata,
    MetadataPolicy policy, std::string* warning)
{
    Blocks wanted;
    // The profile does not depend on the policy: with None, an RGB profile still goes into an RGB
    // file while the other blocks stay out. One that does not fit is dropped without a message.
    wanted.icc = profile_fits(metadata.icc, gray);
    wanted.rest = policy != MetadataPolicy::None
        && !(metadata.exif.isEmpty() && metadata.xmp.isEmpty() && metadata.iptc.isEmpty());
    if (!wanted.icc && !wanted.rest)
        return encoded;

    std::string problems;
    QByteArray out = encoded;
    {
        Exiv2Session session;
        // When the full set cannot be written (a block too large for a JPEG segment, say),
        // fall back to the colour profile alone, then to the bare picture.
        const Blocks attempts[] = { wanted, Blocks { wanted.icc, false } };
        bool written = false;
        for (const Blocks& blocks : attempts) {
            // Reached with nothing to write when there was no profile to fall back to; the loop
            // then ends and the bare picture is used.
            if (!blocks.icc && !blocks.rest)
                break;
            try {
                out = write_blocks(encoded, size, metadata, policy, blocks, problems);
                written = true;
                break;
            } catch (const std::exception& e) {
                problems
                    += std::string(blocks.rest ? "metadata left out: " : "colour profile left out: ") + e.what() + "; ";
            }
        }
        if (!written)
            out = encoded;
        // The library's own messages are added even after a successful write, so a warning does
        // not mean that a block was lost.
        const std::string library = session.warnings();
        if (!library.empty())
            problems += library + "; ";
    }
    if (warning != nullptr && !problems.empty()) {
        // Each message ends in "; ", so the last two characters are a separator with nothing after
        // it.
        problems.resize(problems.size() - 2);
        *warning = problems;
    }
    return out;
}

} // namespace quillora
