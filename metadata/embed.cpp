/*
 * Fits a source picture's metadata to a newly encoded output, dropping embedded picture copies
 * and, under the Safe policy, EXIF and XMP positions, and correcting orientation and size.
 * embed_metadata writes the result into the encoded bytes through write_blocks, trying again with
 * fewer blocks whenever exiv2 throws. kept_metadata runs the same EXIF and XMP filters but hands
 * the blocks back serialised. Both hold an Exiv2Session around their exiv2 calls and turn the
 * exceptions they catch into warnings.
 */
#include "metadata/embed.h"

#include "metadata/exiv2_session.h"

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
        const std::string group = datum.groupName();
        const std::string tag = datum.tagName();
        // The main directory is the group "Image" itself and is kept; numbered ones such as
        // "Image2" describe further pictures and go.
        if (group == "Thumbnail" || group == "MpfInfo" || group.starts_with("SubImage") || group.starts_with("SubThumb")
            || (group.starts_with("Image") && group != "Image"))
            return true;
        if (contains(group, "Preview") || contains(group, "Thumb"))
            return true;
        if (contains(tag, "Preview") || contains(tag, "Thumbnail") || tag.starts_with("JPEGInterchangeFormat"))
            return true;
        // From the main directory only the pointers to pixel data and sub-directories go, so its
        // descriptive tags survive.
        return group == "Image"
            && (tag == "StripOffsets" || tag == "StripByteCounts" || tag == "TileOffsets" || tag == "TileByteCounts"
                || tag == "SubIFDs");
    }

    // GPSTag is the main directory's pointer to the GPS directory, so it has to go together with
    // the entries it leads to.
    bool is_position(const Exiv2::Exifdatum& datum)
    {
        return datum.groupName() == "GPSInfo" || datum.tagName() == "GPSTag";
    }

    void filter_exif(Exiv2::ExifData& exif, QSize size, MetadataPolicy policy)
    {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        for (auto it = exif.begin(); it != exif.end();) {
            if (is_picture_copy(*it) || (policy == MetadataPolicy::Safe && is_position(*it)))
                it = exif.erase(it);
            else
                ++it;
        }
        // The pixels are already upright: a source value of 6 left here would make viewers turn
        // the picture a second time. Assigning through the key adds the tag when it is absent, so
        // the filtered EXIF always holds at least this entry.
        exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
        // The sizes are looked up first because assigning alone would add tags the source did not
        // have.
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
            const bool copy = key.starts_with("Xmp.xmp.Thumbnails") || key.starts_with("Xmp.xmp.PageInfo");
            // The second test catches GPS properties nested inside other structures, where the key
            // spells the namespace prefix with a colon.
            const bool position = key.starts_with("Xmp.exif.GPS") || contains(key, "exif:GPS");
            if (copy || (policy == MetadataPolicy::Safe && position))
                it = xmp.erase(it);
            else
                ++it;
        }
        const auto set_if_present = [&](const char* key, const std::string& value) {
            if (xmp.findKey(Exiv2::XmpKey(key)) != xmp.end())
                xmp[key] = value;
        };
        // XMP values are text, hence the strings. Unlike in EXIF, the orientation is corrected
        // only where the source states one.
        set_if_present("Xmp.tiff.Orientation", "1");
        set_if_present("Xmp.exif.PixelXDimension", std::to_string(size.width()));
        set_if_present("Xmp.tiff.ImageWidth", std::to_string(size.width()));
        set_if_present("Xmp.exif.PixelYDimension", std::to_string(size.height()));
        set_if_present("Xmp.tiff.ImageLength", std::to_string(size.height()));
    }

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
        // An ICC header takes 128 bytes, so anything shorter, an absent profile included, does not
        // fit.
        if (icc.size() < 128)
            return false;
        const QByteArray model = icc.mid(16, 4);
        // The signature is four bytes long, so "RGB " needs its trailing space to match.
        return gray ? model == "GRAY" : model == "RGB ";
    }

    // Which blocks one attempt writes. embed_metadata fills it by position, so the order of the
    // fields matters there.
    struct Blocks {
        bool icc = false;
        bool exif = false;
        bool xmp = false;
        bool iptc = false;

        [[nodiscard]] bool any() const { return icc || exif || xmp || iptc; }
    };

    // Starts from the encoder's bytes on each call, so a failed attempt leaves no trace in the
    // next. Failures come out as exceptions, which embed_metadata catches to try a smaller set.
    QByteArray write_blocks(const QByteArray& encoded, QSize size, const PictureMetadata& metadata,
        MetadataPolicy policy, std::string_view recipe, Blocks blocks)
    {
        auto image = open_in_memory(encoded);
        // Keeps what the encoder wrote itself: for PNG the colour profile, under its own name.
        image->readMetadata();
        if (blocks.icc) {
            Exiv2::DataBuf icc(
                reinterpret_cast<const Exiv2::byte*>(metadata.icc.constData()), static_cast<long>(metadata.icc.size()));
            image->setIccProfile(icc, true);
        }
        if (blocks.exif) {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(metadata.exif.constData()),
                static_cast<std::uint32_t>(metadata.exif.size()));
            filter_exif(exif, size, policy);
            image->setExifData(exif);
        }
        if (blocks.xmp) {
            Exiv2::XmpData xmp;
            // The block may be wanted for the recipe alone; the source's XMP is then not read, and
            // the packet starts empty.
            if (policy != MetadataPolicy::None && !metadata.xmp.isEmpty()) {
                // The XMP parser reports failure by a return code; throwing brings it into the
                // same retry path as exiv2's own exceptions.
                if (Exiv2::XmpParser::decode(xmp, metadata.xmp.toStdString()) != 0)
                    throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
                filter_xmp(xmp, size, policy);
            }
            // Set after filtering, and replaces any recipe the source's XMP already carried.
            if (!recipe.empty())
                xmp[std::string(kRecipeKey)] = std::string(recipe);
            image->setXmpData(xmp);
        }
        if (blocks.iptc) {
            Exiv2::IptcData iptc;
            if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(metadata.iptc.constData()),
                    static_cast<std::uint32_t>(metadata.iptc.size()))
                != 0)
                throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
            filter_iptc(iptc);
            image->setIptcData(iptc);
        }
        image->writeMetadata();
        return io_bytes(*image);
    }

    // Lists the chosen blocks for a warning: exif and xmp together give "EXIF, XMP".
    std::string names(Blocks blocks)
    {
        std::string out;
        const auto add = [&](bool on, const char* name) {
            if (on)
                out += out.empty() ? name : std::string(", ") + name;
        };
        add(blocks.icc, "colour profile");
        add(blocks.exif, "EXIF");
        add(blocks.xmp, "XMP");
        add(blocks.iptc, "IPTC");
        return out;
    }

    // The problems as warnings, under one heading.
    Warnings said_as_metadata(const std::vector<std::string>& problems)
    {
        Warnings warnings;
        for (std::size_t i = 0; i < problems.size(); ++i)
            warnings.add(problems[i], i == 0 ? "metadata: " : "");
        return warnings;
    }

    // The source's XMP filtered as the policy says, with the recipe added; empty when neither is.
    QByteArray kept_xmp(const QByteArray& source, QSize size, MetadataPolicy policy, std::string_view recipe)
    {
        Exiv2::XmpData xmp;
        if (policy != MetadataPolicy::None && !source.isEmpty()) {
            if (Exiv2::XmpParser::decode(xmp, source.toStdString()) != 0)
                throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
            filter_xmp(xmp, size, policy);
        }
        if (!recipe.empty())
            xmp[std::string(kRecipeKey)] = std::string(recipe);
        // Filtering can remove everything; no packet is then made, rather than a hollow one.
        if (xmp.empty())
            return {};
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
            return {};
        return QByteArray::fromStdString(packet);
    }

} // namespace

Warned<QByteArray> embed_metadata(const QByteArray& encoded, QSize size, bool gray, const PictureMetadata& metadata,
    MetadataPolicy policy, std::string_view recipe)
{
    const bool described = policy != MetadataPolicy::None;
    // The profile depends only on its fit and the recipe only on being there, so with the policy
    // None a fitting profile and a recipe still give { true, false, true, false }.
    const Blocks wanted { profile_fits(metadata.icc, gray), described && !metadata.exif.isEmpty(),
        (described && !metadata.xmp.isEmpty()) || !recipe.empty(), described && !metadata.iptc.isEmpty() };
    if (!wanted.any())
        return { encoded, {} };

    // A block exiv2 cannot write (one too large for a JPEG segment, say) is dropped, the
    // least essential first, so the colour profile is the last to go.
    const Blocks attempts[] = {
        wanted,
        { wanted.icc, wanted.exif, false, wanted.iptc },
        { wanted.icc, wanted.exif, false, false },
        { wanted.icc, false, false, false },
    };
    std::vector<std::string> problems;
    QByteArray out = encoded;
    {
        Exiv2Session session;
        bool written = false;
        std::string last_error;
        const Blocks* previous = nullptr;
        for (const Blocks& blocks : attempts) {
            // Each attempt is a subset of the one before, so once one is empty the rest are too.
            if (!blocks.any())
                break;
            // Repeating the same set would only fail again. With just a profile and XMP wanted,
            // the attempts are both, then the profile alone three times, of which the last two are
            // skipped.
            const bool same = previous != nullptr && previous->icc == blocks.icc && previous->exif == blocks.exif
                && previous->xmp == blocks.xmp && previous->iptc == blocks.iptc;
            previous = &blocks;
            if (same)
                continue;
            try {
                out = write_blocks(encoded, size, metadata, policy, recipe, blocks);
                written = true;
                // The first attempt loses nothing, so last_error always comes from an earlier
                // failure here. If profile, EXIF and XMP fail together and the second attempt
                // works, the warning names XMP with the first attempt's error.
                const Blocks lost { wanted.icc && !blocks.icc, wanted.exif && !blocks.exif, wanted.xmp && !blocks.xmp,
                    wanted.iptc && !blocks.iptc };
                if (lost.any())
                    problems.push_back(names(lost) + " left out (" + last_error + ")");
                break;
            } catch (const std::exception& e) {
                last_error = e.what();
            }
        }
        if (!written) {
            out = encoded;
            problems.push_back(names(wanted) + " left out (" + last_error + ")");
        }
        // Copied while the session still lives, as it owns the lines; those from failed attempts
        // are included.
        problems.insert(problems.end(), session.warnings().begin(), session.warnings().end());
    }
    return { std::move(out), said_as_metadata(problems) };
}

Warned<PictureMetadata> kept_metadata(
    const PictureMetadata& metadata, QSize size, MetadataPolicy policy, std::string_view recipe)
{
    PictureMetadata kept;
    // False asks for an RGB profile; a grey one is dropped.
    if (profile_fits(metadata.icc, false))
        kept.icc = metadata.icc;
    if (policy == MetadataPolicy::None && recipe.empty())
        return { kept, {} };
    std::vector<std::string> problems;
    {
        Exiv2Session session;
        // EXIF and XMP have a try each, so a broken EXIF block does not cost the XMP.
        try {
            if (policy != MetadataPolicy::None && !metadata.exif.isEmpty()) {
                Exiv2::ExifData exif;
                Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(metadata.exif.constData()),
                    static_cast<std::uint32_t>(metadata.exif.size()));
                filter_exif(exif, size, policy);
                Exiv2::Blob blob;
                // The block is written little-endian whatever byte order the source used.
                Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
                kept.exif = QByteArray(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
            }
        } catch (const std::exception& e) {
            problems.push_back(std::string("EXIF left out (") + e.what() + ")");
        }
        try {
            kept.xmp = kept_xmp(metadata.xmp, size, policy, recipe);
        } catch (const std::exception& e) {
            problems.push_back(std::string("XMP left out (") + e.what() + ")");
            // The recipe alone still goes in: without it every rerun makes the picture again.
            if (!recipe.empty())
                kept.xmp = kept_xmp({}, size, policy, recipe);
        }
    }
    return { std::move(kept), said_as_metadata(problems) };
}

} // namespace quillora
