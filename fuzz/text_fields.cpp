// A mark's text with fields → the field parser, then filled in with hostile values: any bytes
// for the names and the metadata's strings, a capture date read from any text, any size.
//
// Oracles: a refusal says why; a parsed date format is 1 to 64 bytes; the filled text is no
// longer than its literals and values allow, and the same in any time zone; a text without fields, braces or
// backslashes comes back as typed, and a filled text with its braces doubled parses back to itself.

#include "fuzz/oracle.h"
#include "road/text_fields.h"
#include "metadata/picture_facts.h"

#include <FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

using quillora::fuzzing::fail;

namespace {

// libstdc++ formats each conversion of a strftime format into a buffer of 128 characters.
constexpr std::size_t kMaxConversionBytes = 128;

// A zone as a rule, not a file, so that it holds without the time zone data installed.
constexpr const char* kElsewhere = "NPT-5:45";

std::string doubled_braces(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '{' || c == '}')
            out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "UTC0", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string text = input.ConsumeRandomLengthString(256);
    const std::string missing = input.ConsumeRandomLengthString(16);
    quillora::PictureValues values;
    values.facts.taken = quillora::parse_capture_time(input.ConsumeRandomLengthString(32));
    values.filename = input.ConsumeRandomLengthString(64);
    values.stem = input.ConsumeRandomLengthString(64);
    values.facts.make = input.ConsumeRandomLengthString(64);
    values.facts.model = input.ConsumeRandomLengthString(64);
    values.facts.lens = input.ConsumeRandomLengthString(64);
    values.facts.artist = input.ConsumeRandomLengthString(64);
    values.facts.copyright = input.ConsumeRandomLengthString(64);
    values.width = input.ConsumeIntegral<int>();
    values.height = input.ConsumeIntegral<int>();

    const auto parsed = quillora::parse_text_template(text);
    if (!parsed) {
        if (parsed.error().empty())
            fail("a refusal without a reason");
        return 0;
    }

    std::size_t bound = 0;
    for (const auto& piece : parsed->pieces) {
        bound += piece.literal.size();
        if (!piece.has_field)
            continue;
        if (!piece.format.empty() && (piece.field != quillora::TextField::Date || piece.format.size() > 64))
            fail("a date format on another field, or too long", piece.format);
        const std::size_t value = std::max(
            { values.filename.size(), values.stem.size(), values.facts.make.size() + 1 + values.facts.model.size(),
                values.facts.lens.size(), values.facts.artist.size(), values.facts.copyright.size(), std::size_t(11),
                std::max<std::size_t>(piece.format.size(), 10) * kMaxConversionBytes });
        bound += std::max(value, missing.size());
    }
    const std::string filled = quillora::fill_text(*parsed, values, missing);
    if (filled.size() > bound)
        fail("the filled text is longer than its parts", std::to_string(filled.size()) + " > " + std::to_string(bound));

    // The capture time has no zone: the machine's must not show through.
    if (std::any_of(parsed->pieces.begin(), parsed->pieces.end(),
            [](const auto& piece) { return piece.has_field && piece.field == quillora::TextField::Date; })) {
        setenv("TZ", kElsewhere, 1);
        tzset();
        const std::string elsewhere = quillora::fill_text(*parsed, values, missing);
        setenv("TZ", "UTC0", 1);
        tzset();
        if (elsewhere != filled)
            fail("the filled text depends on the time zone", filled + " / " + elsewhere);
    }

    if (text.find_first_of("{}\\") == std::string::npos && filled != text)
        fail("a text without fields changed");

    if (filled.find('\\') == std::string::npos) {
        const auto again = quillora::parse_text_template(doubled_braces(filled));
        if (!again)
            fail("a filled text with its braces doubled is refused", again.error());
        if (again->has_fields() || quillora::fill_text(*again, {}, {}) != filled)
            fail("a filled text with its braces doubled does not parse back to itself");
    }
    return 0;
}
