/*
 * Picks the capture time and a few text values out of metadata blocks that were serialised
 * earlier. read_picture_facts decodes the EXIF, XMP and IPTC bytes back into exiv2 containers held
 * together in Blocks. first_of then tries keys in order of preference, choosing the container by
 * the key's prefix, and value_of looks up and cleans each text. Dates also pass through
 * parse_capture_time, which can turn a text down and so let the next key have its turn.
 */
#include "metadata/picture_facts.h"

#include "metadata/exiv2_session.h"

#include <cctype>
#include <exception>
#include <initializer_list>

namespace quillora {

namespace {

    // Text values end in NULs or blanks in many cameras' EXIF.
    std::string trimmed(std::string text)
    {
        // The cast matters: isspace is undefined for a negative char, which non-ASCII bytes can
        // be.
        const auto blank = [](char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); };
        while (!text.empty() && blank(text.back()))
            text.pop_back();
        std::size_t start = 0;
        while (start < text.size() && blank(text[start]))
            ++start;
        return text.substr(start);
    }

    // XMP language alternatives print as 'lang="x-default" text'.
    std::string without_language(std::string text)
    {
        if (text.starts_with("lang=\"")) {
            // The search starts at 6, just past the opening quote. In 'lang="x-default" Jane' it
            // finds the closing quote at 15, and the text from 17 on is "Jane". Without a closing
            // quote and blank the text stays whole.
            const auto end = text.find("\" ", 6);
            if (end != std::string::npos)
                return text.substr(end + 2);
        }
        return text;
    }

    struct Blocks {
        Exiv2::ExifData exif;
        Exiv2::XmpData xmp;
        Exiv2::IptcData iptc;
    };

    template <typename Data, typename Key> std::string value_of(const Data& data, const char* key)
    {
        // The key's constructor throws for a name exiv2 does not know, so it belongs inside the
        // try as well. A missing key, a failed lookup and a blank value all come back as an empty
        // string.
        try {
            const auto it = data.findKey(Key(key));
            if (it == data.end())
                return {};
            return trimmed(without_language(it->toString()));
        } catch (const std::exception&) {
            return {};
        }
    }

    // The first of the keys that holds a value: "Exif.", "Xmp." or "Iptc." by its prefix.
    std::string first_of(const Blocks& blocks, std::initializer_list<const char*> keys)
    {
        for (const char* key : keys) {
            std::string value;
            const std::string_view k(key);
            if (k.starts_with("Exif."))
                value = value_of<Exiv2::ExifData, Exiv2::ExifKey>(blocks.exif, key);
            else if (k.starts_with("Xmp."))
                value = value_of<Exiv2::XmpData, Exiv2::XmpKey>(blocks.xmp, key);
            else
                value = value_of<Exiv2::IptcData, Exiv2::IptcKey>(blocks.iptc, key);
            if (!value.empty())
                return value;
        }
        return {};
    }

    // Reads exactly `count` decimal digits at `at`. On a failure partway `out` already holds the
    // digits read so far, so callers must not use it after false.
    bool digits(const std::string& text, std::size_t at, std::size_t count, int& out)
    {
        if (at + count > text.size())
            return false;
        out = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    }

} // namespace

std::optional<CaptureTime> parse_capture_time(const std::string& text)
{
    CaptureTime t;
    // The length test has to come before text[4] and text[7] are read. Both separators must be the
    // same character: "2024:05:17" and "2024-05-17" pass, "2024:05-17" does not.
    if (!digits(text, 0, 4, t.year) || text.size() < 10 || (text[4] != ':' && text[4] != '-') || text[7] != text[4]
        || !digits(text, 5, 2, t.month) || !digits(text, 8, 2, t.day))
        return std::nullopt;
    if (t.year == 0 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
        return std::nullopt;
    // The time is optional; a malformed one leaves midnight.
    if (text.size() >= 19 && (text[10] == ' ' || text[10] == 'T') && text[13] == ':' && text[16] == ':') {
        // Works on a copy because digits() writes as it goes: in "2024-05-17 14:61:00" the hour 14
        // is stored before minute 61 is refused, and `t` must still say midnight. Second 60 is let
        // through for leap seconds. Whatever follows the 19th character, such as a zone, is
        // ignored.
        CaptureTime with = t;
        if (digits(text, 11, 2, with.hour) && digits(text, 14, 2, with.minute) && digits(text, 17, 2, with.second)
            && with.hour < 24 && with.minute < 60 && with.second < 61)
            t = with;
    }
    return t;
}

PictureFacts read_picture_facts(const PictureMetadata& metadata)
{
    PictureFacts facts;
    // Lives through the decoding and the lookups, so that exiv2 is set up before the XMP parser
    // runs and its warnings are collected rather than printed; nobody reads them here.
    Exiv2Session session;
    Blocks blocks;
    // Each block on its own: a broken one keeps the others.
    try {
        if (!metadata.exif.isEmpty())
            Exiv2::ExifParser::decode(blocks.exif, reinterpret_cast<const Exiv2::byte*>(metadata.exif.constData()),
                static_cast<std::uint32_t>(metadata.exif.size()));
    } catch (const std::exception&) {
        // A decode that throws midway may have added some entries already; clearing drops them.
        blocks.exif.clear();
    }
    try {
        // The XMP and IPTC decoders report failure by a non-zero result as well as by throwing, so
        // both ways end in a clear.
        if (!metadata.xmp.isEmpty() && Exiv2::XmpParser::decode(blocks.xmp, metadata.xmp.toStdString()) != 0)
            blocks.xmp.clear();
    } catch (const std::exception&) {
        blocks.xmp.clear();
    }
    try {
        if (!metadata.iptc.isEmpty()
            && Exiv2::IptcParser::decode(blocks.iptc, reinterpret_cast<const Exiv2::byte*>(metadata.iptc.constData()),
                   static_cast<std::uint32_t>(metadata.iptc.size()))
                != 0)
            blocks.iptc.clear();
    } catch (const std::exception&) {
        blocks.iptc.clear();
    }

    for (const char* key : { "Exif.Photo.DateTimeOriginal", "Xmp.exif.DateTimeOriginal", "Xmp.photoshop.DateCreated",
             "Xmp.xmp.CreateDate", "Iptc.Application2.DateCreated" }) {
        // Passes one key at a time: given the whole list, first_of would stop at the first text
        // that is not empty, even one that is no date. An EXIF value of "0000:00:00 00:00:00" thus
        // gives way to the XMP keys.
        if ((facts.taken = parse_capture_time(first_of(blocks, { key }))))
            break;
    }
    facts.make = first_of(blocks, { "Exif.Image.Make", "Xmp.tiff.Make" });
    facts.model = first_of(blocks, { "Exif.Image.Model", "Xmp.tiff.Model" });
    facts.lens = first_of(blocks, { "Exif.Photo.LensModel", "Xmp.exifEX.LensModel", "Xmp.aux.Lens" });
    facts.artist = first_of(blocks, { "Exif.Image.Artist", "Xmp.dc.creator", "Iptc.Application2.Byline" });
    facts.copyright = first_of(blocks, { "Exif.Image.Copyright", "Xmp.dc.rights", "Iptc.Application2.Copyright" });
    return facts;
}

} // namespace quillora
