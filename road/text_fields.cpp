/*
 * Splits a mark's text into pieces once, then fills those pieces for each picture. Parsing does
 * all the checking and reports errors, so filling has no error path and trusts the field and
 * format stored in each piece. Both halves share the kFields table, searched by name while parsing
 * and indexed by enumerator afterwards. A piece is a stretch of literal text followed by at most
 * one field, so joining the pieces in order rebuilds the text.
 */
#include "road/text_fields.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace quillora {

namespace {

    // Counted in bytes, not in characters as shown.
    constexpr std::size_t kMaxDateFormat = 64;

    struct FieldName {
        std::string_view name;
        TextField field;
        bool reads_metadata;
    };
    // The rows must stay in the order of TextField's enumerators: reads_metadata() and fill_text()
    // use the enumerator as an index here, while parsing searches by name.
    constexpr FieldName kFields[] = {
        { "filename", TextField::Filename, false },
        { "stem", TextField::Stem, false },
        { "date", TextField::Date, true },
        { "year", TextField::Year, true },
        { "camera", TextField::Camera, true },
        { "lens", TextField::Lens, true },
        { "artist", TextField::Artist, true },
        { "copyright", TextField::Copyright, true },
        { "width", TextField::Width, false },
        { "height", TextField::Height, false },
    };

    // The first conversion of a strftime format that reads a time zone (%s counts seconds from
    // the epoch in the machine's zone, %z and %Z name one): the capture time has none, so they
    // would print the machine's, not the picture's. Empty when there is none.
    std::string zone_conversion(std::string_view format)
    {
        // Stops one short of the end, since a conversion needs a character after its '%'.
        for (std::size_t i = 0; i + 1 < format.size(); ++i) {
            if (format[i] != '%')
                continue;
            std::size_t at = i + 1;
            // Steps over strftime's E and O modifiers, so "%Ez" is found and returned whole.
            if ((format[at] == 'E' || format[at] == 'O') && at + 1 < format.size())
                ++at;
            if (format[at] == 's' || format[at] == 'z' || format[at] == 'Z')
                return std::string(format.substr(i, at - i + 1));
            // Jumps past the conversion just read, so the second '%' of "%%z" does not start a new
            // one and the text is accepted as a percent sign and a "z".
            i = at;
        }
        return {};
    }

    // The match is exact and case matters: "Date" is not found. The pointer is into the static
    // table, so it stays valid.
    const FieldName* find_field(std::string_view name)
    {
        for (const auto& entry : kFields)
            if (entry.name == name)
                return &entry;
        return nullptr;
    }

    std::string lower(std::string_view text)
    {
        std::string out(text);
        // The parameter is unsigned char because std::tolower is undefined for negative values,
        // which UTF-8 bytes can be in a plain char.
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
        return out;
    }

    // The capture time through strftime's conversions, in the "C" locale so that a run's output
    // does not depend on the machine's language settings.
    std::string format_time(const CaptureTime& t, const std::string& format)
    {
        std::tm tm {};
        // std::tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
        tm.tm_year = t.year - 1900;
        tm.tm_mon = t.month - 1;
        tm.tm_mday = t.day;
        tm.tm_hour = t.hour;
        tm.tm_min = t.minute;
        tm.tm_sec = t.second;
        // Fills the weekday and the day of the year for %A and %j.
        std::tm copy = tm;
        // timegm also normalises the fields it is given, so it works on a copy and just the two
        // derived values are taken back. If it fails, both stay 0.
        if (timegm(&copy) != -1) {
            tm.tm_wday = copy.tm_wday;
            tm.tm_yday = copy.tm_yday;
        }
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::put_time(&tm, format.c_str());
        return out.str();
    }

    // A fallback's "\n" as a line break, as in the rest of the text.
    std::string unescaped(std::string_view text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Only a backslash followed by "n" is replaced; other backslashes, one at the very end
            // included, are kept.
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
                out += '\n';
                ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }

} // namespace

bool TextTemplate::has_fields() const
{
    return std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.has_field; });
}

bool TextTemplate::reads_metadata() const
{
    // has_field is tested first because a piece without a field still holds the default
    // enumerator.
    return std::any_of(pieces.begin(), pieces.end(),
        [](const Piece& p) { return p.has_field && kFields[static_cast<std::size_t>(p.field)].reads_metadata; });
}

// Scans once from left to right, gathering literal text in `piece` until a field completes it. "By
// {artist} {{c}}" gives two pieces: "By " with the artist field, then " {c}" with none.
Result<TextTemplate> parse_text_template(std::string_view text)
{
    TextTemplate out;
    TextTemplate::Piece piece;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The '\0' past the end matches none of the pairs below, so the last character needs no
        // case of its own.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // The two-character forms are tested before the single braces; otherwise "{{" would open a
        // field and "}}" would be refused as a lone brace.
        if (c == '\\' && next == 'n') {
            piece.literal += '\n';
            ++i;
        } else if (c == '}' && next == '}') {
            piece.literal += '}';
            ++i;
        } else if (c == '{' && next == '{') {
            piece.literal += '{';
            ++i;
        } else if (c == '}') {
            return Error { "a lone '}' in the text (write }} for a brace)" };
        } else if (c == '{') {
            // The first '}' ends the field, so neither a fallback nor a format can contain one,
            // even doubled.
            const auto close = text.find('}', i + 1);
            if (close == std::string_view::npos)
                return Error { "the field '" + std::string(text.substr(i)) + "' is not closed with '}'" };
            const std::string_view body = text.substr(i + 1, close - i - 1);
            // Whichever separator comes first decides the reading: "{date:%H|%M}" is all format,
            // while "{lens|a:b}" has the fallback "a:b".
            const auto name_end = body.find_first_of(":|");
            const std::string_view name = body.substr(0, name_end);
            // A date's format runs to the brace, "|" included, as it always has; a fallback
            // before it ends at the colon.
            std::size_t colon = std::string_view::npos;
            if (name_end != std::string_view::npos && body[name_end] == '|') {
                const bool date = name == "date";
                colon = date ? body.find(':', name_end) : std::string_view::npos;
                // For "date|none:%Y" the bar is at 4 and the colon at 9, so 4 characters from 5
                // give "none". Without a colon the length is huge and substr cuts it at the end of
                // the body.
                const std::string_view fallback = body.substr(name_end + 1, colon - std::min(colon, name_end + 1));
                if (fallback.find('{') != std::string_view::npos)
                    return Error { "the fallback of {" + std::string(name) + "|...} cannot hold a brace" };
                // Set even when the text is empty, so "{lens|}" prints nothing for a missing lens
                // instead of the general `missing` text.
                piece.fallback = unescaped(fallback);
            } else {
                colon = name_end;
            }
            const FieldName* field = find_field(name);
            if (!field)
                return Error { "unknown field {" + std::string(name)
                    + "} in the text (known: filename, stem, date, year, camera, lens, artist, copyright, width, "
                      "height)" };
            piece.has_field = true;
            piece.field = field->field;
            // For fields other than the date, a colon gets here only when it directly follows the
            // name, as in "{stem:x}".
            if (colon != std::string_view::npos) {
                if (field->field != TextField::Date)
                    return Error { "the field {" + std::string(name) + "} takes no format" };
                piece.format = body.substr(colon + 1);
                if (piece.format.empty() || piece.format.size() > kMaxDateFormat)
                    return Error { "the format of {date:...} must be 1 to " + std::to_string(kMaxDateFormat)
                        + " characters" };
                if (const std::string zone = zone_conversion(piece.format); !zone.empty())
                    return Error { "the format of {date:...} cannot use " + zone
                        + ": the capture date has no time zone" };
            }
            out.pieces.push_back(std::move(piece));
            // A moved-from piece has unspecified contents, so it is reset before the next literal
            // is gathered.
            piece = {};
            i = close;
        } else {
            piece.literal += c;
        }
    }
    // Keeps the text after the last field. An empty input also gets one empty piece, so a parsed
    // template has at least one.
    if (!piece.literal.empty() || out.pieces.empty())
        out.pieces.push_back(std::move(piece));
    return out;
}

std::string camera_name(const std::string& make, const std::string& model)
{
    if (model.empty())
        return make;
    if (make.empty())
        return model;
    // Without a space, find gives npos and the whole make is the first word. "ACME CORP" with
    // "Acme X1" gives "Acme X1", and with "X1" gives "ACME CORP X1".
    const std::string first_word = lower(make.substr(0, make.find(' ')));
    if (lower(model).starts_with(first_word))
        return model;
    return make + " " + model;
}

std::string fill_text(
    const TextTemplate& text, const PictureValues& values, std::string_view missing, std::vector<std::string>* empty)
{
    std::string out;
    for (const auto& piece : text.pieces) {
        out += piece.literal;
        if (!piece.has_field)
            continue;
        const PictureFacts& facts = values.facts;
        std::string value;
        switch (piece.field) {
        case TextField::Filename:
            value = values.filename;
            break;
        case TextField::Stem:
            value = values.stem;
            break;
        case TextField::Date:
            if (facts.taken)
                value = format_time(*facts.taken, piece.format.empty() ? "%Y-%m-%d" : piece.format);
            break;
        case TextField::Year:
            if (facts.taken)
                value = std::to_string(facts.taken->year);
            break;
        case TextField::Camera:
            value = camera_name(facts.make, facts.model);
            break;
        case TextField::Lens:
            value = facts.lens;
            break;
        case TextField::Artist:
            value = facts.artist;
            break;
        case TextField::Copyright:
            value = facts.copyright;
            break;
        case TextField::Width:
            // A size of 0 or less counts as unknown and is treated like missing metadata.
            value = values.width > 0 ? std::to_string(values.width) : std::string();
            break;
        case TextField::Height:
            value = values.height > 0 ? std::to_string(values.height) : std::string();
            break;
        }
        if (!value.empty())
            out += value;
        else if (piece.fallback)
            out += *piece.fallback;
        else
            out += missing;
        if (value.empty() && !piece.fallback && missing.empty() && empty != nullptr) {
            const std::string name = "{" + std::string(kFields[static_cast<std::size_t>(piece.field)].name) + "}";
            // The list is searched but never cleared, so one vector passed for several pictures
            // gathers each name once, in order of first appearance.
            if (std::find(empty->begin(), empty->end(), name) == empty->end())
                empty->push_back(name);
        }
    }
    return out;
}

} // namespace quillora
