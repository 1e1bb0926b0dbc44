// The options of a run made again: outputs that exist are skipped or made again when stale,
// with the recipe that tells them apart.

#include "cli/option_sections.h"
#include "cli/options.h"

namespace quillora {

namespace {

    // Describes the three options for running a job again over outputs that may already be there.
    // Each row is a plain switch: set_flag turns on one member of options.run, so there is no
    // value to parse or refuse. The skipping, the comparing and the writing of the recipe are left
    // to the code that reads these flags. The flags are independent of one another: --update and
    // --skip-existing do not turn on the recipe flag, although their help promises that the recipe
    // is written, so the code that decides on writing it has to look at all three.
    constexpr OptionDef kOptions[] = {
        {
            .long_name = "skip-existing",
            .section = OptionSection::Output,
            .summary = "an output that exists is done: skipped, not failed",
            .details = R"(an output that exists is done: skipped, not failed)",
            .apply = set_flag<&BatchOptions::run, &RunOptions::skip_existing>,
            .manual = R"(An output that exists is done: the file is skipped (\(lqskipped (exists)\(rq with
\fB\-\-verbose\fR), not failed, and the run exits 0 when nothing failed. Outputs are written
atomically, so one that exists is complete; a run that was killed can simply be started again.)",
        },
        {
            .long_name = "update",
            .short_name = 'u',
            .section = OptionSection::Output,
            .summary = "make again only the outputs that are stale",
            .details = R"(make again only the outputs older than their input
or made with other options (each output's XMP
carries the quillora:Recipe of its options, in
every format written; one without it is made again))",
            .apply = set_flag<&BatchOptions::run, &RunOptions::update>,
            .manual = R"(Make again only the outputs that are older than their input, or whose XMP property
\fBquillora:Recipe\fR (namespace \fBhttps://quillora.app/ns/1.0/\fR: the tool's version and a
SHA-256 digest of the options that change the output) differs from this run's. An output
without a recipe (written by a run without \fB\-\-update\fR, \fB\-\-skip\-existing\fR or
\fB\-\-recipe\fR) is not known to match and is made again. Every format written (JPEG, PNG,
TIFF, WebP and AVIF) carries the recipe in its XMP. Changing the text and rerunning touches
exactly the stale files.)",
        },
        {
            .long_name = "recipe",
            .section = OptionSection::Output,
            .summary = "write the options' recipe into every output",
            .details = R"(write quillora:Recipe into every output (the two
options above write it always))",
            .apply = set_flag<&BatchOptions::run, &RunOptions::recipe>,
            .manual = R"(Write \fBquillora:Recipe\fR into every output; \fB\-\-update\fR and \fB\-\-skip\-existing\fR
write it always. Without any of the three the outputs are byte for byte those of earlier
versions.)",
        },
    };

} // namespace

// The table's name is used in other option files as well; the unnamed namespace keeps them apart,
// and this function is the way to the rows.
std::span<const OptionDef> rerun_options() { return kOptions; }

} // namespace quillora
