// The options of the invisible mark: what it carries, the key it is made with, and reading it back.

#include "cli/option_sections.h"
#include "cli/option_values.h"
#include "cli/options.h"
#include "cli/recipe_fields.h"
#include "invisible/payload_code.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>

namespace quillora {

namespace {

    using Given = std::span<const OptionDef* const>;

    // Checks the payload before touching the options, so a refused value leaves mark.invisible as
    // it was. That field also serves as the switch for the mark: check_key and recipe_invisible
    // take an empty one to mean that no invisible mark was asked for.
    Status apply_invisible(BatchOptions& options, std::string_view value)
    {
        // The error opens with a colon and passes on validate_payload's own reason, where the
        // other messages in this file are whole phrases of their own.
        if (Status valid = validate_payload(value); !valid)
            return Error { ": " + valid.error() };
        options.mark.invisible = value;
        return success();
    }

    // Stores the file's name and reads nothing. The digest that key_fingerprint needs lies in
    // mark.key, a separate field that has to be filled from this file before the recipe is made.
    Status apply_key(BatchOptions& options, std::string_view value)
    {
        // An empty name cannot be let through: recipe_invisible reads an empty key_file as "no key
        // given" and would write the key down as "public".
        if (value.empty())
            return Error { "must name a file" };
        options.mark.key_file = value;
        return success();
    }

    // What --detect goes with: the inputs' selection, the key, how the run speaks and reports, and
    // the fonts' folder, which a command kept for marking names and reading ignores.
    constexpr std::array<std::string_view, 15> kDetectCompanions { "detect", "key", "recursive", "include", "exclude",
        "pairs", "verbose", "quiet", "jobs", "files-from", "null", "shard", "report", "preset", "assets" };

    // Works from a list of what is allowed, not of what is refused, so a new option is refused
    // beside --detect until its long name joins kDetectCompanions. The list holds "detect" too, as
    // the option itself may stand in given. The values in BatchOptions play no part; what counts
    // is which options were given.
    Status check_detect(const BatchOptions&, Given given)
    {
        // Stops at the first option that is not in the list, so one message names one option. With
        // --detect --key k --quality 80, "detect" and "key" are found, "quality" is not, and the
        // message ends in "--quality cannot go with it". --invisible is not in the list either, so
        // marking and reading cannot share a run.
        for (const OptionDef* option : given)
            if (std::find(kDetectCompanions.begin(), kDetectCompanions.end(), option->long_name)
                == kDetectCompanions.end())
                return Error { "--detect reads the invisible mark and writes no picture: --"
                    + std::string(option->long_name) + " cannot go with it" };
        return success();
    }

    // Looks at fields that other options fill, so it gives the right answer only after the whole
    // command line has been applied. Run any earlier, it would refuse --key k --invisible A1
    // merely because the key comes first.
    Status check_key(const BatchOptions& options, Given)
    {
        // Either use is enough: a payload to hide makes the mark with the key, and --detect looks
        // for it with the key.
        if (options.mark.invisible.empty() && !options.run.detect)
            return Error { "--key is the invisible mark's secret: it needs --invisible or --detect" };
        return success();
    }

    // Which key, by a digest of its own: the recipe must tell keys apart without holding one.
    std::string key_fingerprint(const MarkKey& key)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The fixed label goes in ahead of the key's digest, so the result differs from a plain
        // SHA-256 of that digest. Changing the label changes the fingerprint of every key, and
        // with it the recipe text of pictures marked with one.
        hash.addData(QByteArrayView("quillora recipe: invisible mark key"));
        // The view borrows the digest's bytes without copying them; addData has taken them in by
        // the time it returns.
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(key.digest.data()), qsizetype(key.digest.size())));
        // SHA-256 gives 32 bytes, which are 64 hex digits; the first 32 digits, or 128 bits, are
        // kept.
        return hash.result().toHex().left(32).toStdString();
    }

    // Writes the fields for both --invisible and --key, which is why the "key" entry in the table
    // below has no recipe function of its own.
    void recipe_invisible(const BatchOptions& options, RecipeFields& fields)
    {
        // Without a payload neither field is added, so a run without the mark has the same recipe
        // text as if this option did not exist.
        if (options.mark.invisible.empty())
            return;
        fields.add("invisible", options.mark.invisible);
        // The name of the key file stays out of the recipe: moving or renaming it changes nothing,
        // while another digest does. "public" cannot be mistaken for a fingerprint, which is 32
        // hex digits.
        fields.add("invisible key", options.mark.key_file.empty() ? "public" : key_fingerprint(options.mark.key));
    }

    // Ties each option to its functions: apply takes the value, check compares it with the rest of
    // the command line, recipe writes it down. Designated initializers have to follow the order in
    // which OptionDef declares its members, so a new line must go in at the right place.
    constexpr OptionDef kOptions[] = {
        {
            .long_name = "invisible",
            .value_name = "PAYLOAD",
            .section = OptionSection::InvisibleMark,
            .summary = "hide PAYLOAD in the pixels, to be read back with --detect",
            .details = R"(hide PAYLOAD (1 to 8 of A-Z a-z 0-9 - _ .) in the
pixels' luminance, after the visible mark (--text
and --logo are then optional); --detect reads it
back from copies scaled, cropped or recompressed)",
            .kind = ValueKind::Text,
            .apply = apply_invisible,
            .manual
            = R"(Hide \fIPAYLOAD\fR, 1 to 8 characters from \fBA\-Z a\-z 0\-9 \- _ .\fR, in the pixels' luminance:
a periodic pattern whose strength follows the picture's texture, made after \fB\-\-resize\fR and
after the visible mark, on every road and in every format. With it, \fB\-\-text\fR and
\fB\-\-logo\fR are optional. On the banded JPEG road it adds no measurable time on many cores and
0.2 to 0.4 of the run's time on two, and no picture-sized buffer. \fB\-\-detect\fR reads it back;
see there for what it survives.)",
            .recipe = recipe_invisible,
        },
        {
            .long_name = "key",
            .value_name = "FILE",
            .section = OptionSection::InvisibleMark,
            .summary = "the invisible mark's secret, read from a file",
            .details = R"(the invisible mark's secret: at least 16 bytes read
from FILE (never the command line, which ps shows).
A mark made with a key is found only with it;
without --key a public key anyone can read with)",
            .kind = ValueKind::File,
            .apply = apply_key,
            .manual
            = R"(The invisible mark's secret: the bytes of \fIFILE\fR, at least 16 and at most 4096 (never given on
the command line, where \fBps\fR shows it). A mark made with a key is found only with the same key.
Without \fB\-\-key\fR a fixed public key is used, so anyone with the tool can read the mark. A
key file that group or others may read gets a warning; one that is missing, short or unreadable
stops the run before any picture is read (exit status 2).)",
            .check = check_key,
        },
        {
            .long_name = "detect",
            .section = OptionSection::InvisibleMark,
            .summary = "read the invisible mark of each INPUT; write nothing",
            .details = R"(read the invisible mark of each INPUT and print
"NAME: PAYLOAD" or "NAME: no mark"; writes no
picture and needs no --output. Exit 0 when every
input holds a mark, else 1)",
            .in_preset = false,
            .apply = set_flag<&BatchOptions::run, &RunOptions::detect>,
            .manual
            = R"(Read the invisible mark of each \fIINPUT\fR (files, folders, lists, \fB\-\fR, with the selection
options) and print \(lq\fINAME\fR: \fIPAYLOAD\fR\(rq for a picture that holds one and
\(lq\fINAME\fR: no mark\(rq otherwise. No picture is written and \fB\-\-output\fR is not needed;
options that shape an output are refused. With \fB\-\-report\fR each line also has \fB"mark"\fR
(the payload, or null) and \fB"confidence"\fR: a bound on the probability that a picture without
the mark scores as high (smaller is surer; a mark is reported only below 1e\-9, and then the payload
has passed a 24\-bit check). Exit status 0 when every input holds a mark, 1 when any holds none
or cannot be read.
.IP
What the mark survives, measured on 1600 \(mu 1200 test pictures (a textured \(lqphoto\(rq and a
smooth gradient \(lqsky\(rq) with an 8\-character payload: JPEG down to quality 35; WebP and AVIF at
quality 50 on textured pictures (smooth ones need WebP 85 and AVIF 70); scaling from half to
double size; cropping away a quarter of the width and height at any offset; brightness, contrast
and gamma changes of 20 %; a Gaussian blur of sigma 1; conversion to grey; turns of up to 2
degrees; a visible mark drawn under or over it; and a web copy (1280 wide, 10 % cropped, JPEG quality 70).
The invisible mark alone leaves the picture at a PSNR of about 42 dB (textured) to 45 dB (smooth).
.IP
What it does not survive: smooth pictures under WebP below quality 80 or AVIF below 70, or JPEG
below about 30; copies scaled so far down that the pattern's elements fall under about 1.3 pixels
(below 0.35 of a 1600\-pixel picture; large pictures get a coarser pattern); crops to less than a
few hundred pixels across; mirroring, perspective, turns beyond a few degrees, and regeneration by
a model. The tool's default tiled text (\fB\-\-text\fR at its default size) under or over the
mark keeps it, on pictures up to 3000 \(mu 2000 and their web copies, and on the web copy of a
textured 6000 \(mu 3400 picture; the web copy of a smooth 6000 \(mu 3400 picture under or over it
was measured lost. A mark made with the public key proves nothing against someone who wants it
gone.)",
            .check = check_detect,
        },
    };

} // namespace

// The span points into the constexpr table, which lives as long as the program, so callers may
// keep it and pointers to its entries.
std::span<const OptionDef> invisible_options() { return kOptions; }

} // namespace quillora
