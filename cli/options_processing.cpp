// The options of what is read and how the run goes, and those for job runners.

#include "cli/option_sections.h"
#include "cli/option_values.h"
#include "cli/options.h"

namespace quillora {

namespace {

    // Fills the parts of BatchOptions that say which files are read and how the run goes, and
    // describes these options in two tables, one for everyday use and one for job runners. Plain
    // switches need no function of their own: set_flag is given the member to turn on. Options
    // with a value have an apply function that looks at the text alone, without opening a file or
    // matching a pattern, and stores it or returns an Error. Include and exclude patterns both go
    // through add_pattern, which appends, so a repeated option adds to its list. No row adds to
    // the recipe, so these settings do not make an output stale.
    Status add_pattern(std::vector<std::string>& patterns, std::string_view value)
    {
        if (value.empty())
            return Error { "must be a pattern such as '*.jpg'" };
        // Copies the characters into a string of its own, so the list does not depend on how long
        // the argument's text lives.
        patterns.emplace_back(value);
        return success();
    }

    Status apply_include(BatchOptions& options, std::string_view value)
    {
        return add_pattern(options.read.selection.include, value);
    }

    // Kept in a list apart from the include patterns, so the order in which --include and
    // --exclude were mixed on the command line is not recorded.
    Status apply_exclude(BatchOptions& options, std::string_view value)
    {
        return add_pattern(options.read.selection.exclude, value);
    }

    // Starts at 1, so 0 is no way to ask for one job per core: that default comes from leaving the
    // option out. apply_jobs and the table's {range} use this one constant, which keeps the limit
    // and the help in step.
    constexpr SettingRange kJobsRange { 1, kMaxJobs };

    Status apply_jobs(BatchOptions& options, std::string_view value)
    {
        return whole_into(options.run.jobs, value, kJobsRange);
    }

    // Answered by the parser itself.
    Status apply_nothing(BatchOptions&, std::string_view) { return success(); }

    // Stores the name as given, with - for standard input kept as that one character. The list is
    // not opened here, so a file that does not exist goes unnoticed at this point.
    Status apply_files_from(BatchOptions& options, std::string_view value)
    {
        if (value.empty())
            return Error { "must name a file, or - for standard input" };
        // Assigned and not appended, unlike the patterns: there is one list, and a later value
        // would take the place of an earlier one.
        options.read.files_from = value;
        return success();
    }

    // Splits K/N at the first slash and counts shares from 0: of four shares the first is 0/4 and
    // the last 3/4, while 4/4 is refused. 0/1 is the whole job.
    Status apply_shard(BatchOptions& options, std::string_view value)
    {
        const auto slash = value.find('/');
        // Without a slash this takes the whole text, since substr stops at the end. A plain 3
        // therefore gives an index here and fails for want of a count.
        const auto index = whole_number(value.substr(0, slash));
        // The test for a missing slash is needed because npos + 1 wraps round to 0, and the whole
        // text would be read a second time as the count. A second slash, as in 1/2/3, stays in the
        // count's text.
        const auto count = slash == std::string_view::npos ? std::nullopt : whole_number(value.substr(slash + 1));
        // The two empty tests come first because the comparisons after them read the values.
        if (!index || !count || *count < 1 || *index < 0 || *index >= *count)
            return Error { "must be K/N, share K of N with 0 <= K < N, not " + in_quotes(value) };
        // Stored together once the pair has passed, so that 0 <= index < count holds for a shard
        // set here. The count is then at least 1, and a hash taken modulo it cannot divide by
        // zero.
        options.read.shard.index = *index;
        options.read.shard.count = *count;
        return success();
    }

    // Like apply_files_from, it keeps - as it stands and opens nothing. Whether the report would
    // fall onto an input or an output cannot be told yet, since that depends on the files of the
    // run.
    Status apply_report(BatchOptions& options, std::string_view value)
    {
        if (value.empty())
            return Error { "must name a file, or - for standard output" };
        options.run.report = value;
        return success();
    }

    // The two members given to set_flag are a path: first the group inside BatchOptions, then the
    // flag inside that group. Include and exclude are the rows marked repeatable, to match the
    // appending in add_pattern. Help and version are told apart by their role, with apply_nothing
    // filling the apply slot, and they are kept out of presets. Jobs has no default_value because
    // its default depends on the machine, so the help says it in words.
    constexpr OptionDef kProcessing[] = {
        {
            .long_name = "recursive",
            .short_name = 'r',
            .section = OptionSection::Processing,
            .summary = "descend into the sub-folders of INPUT folders",
            .details = R"(descend into sub-folders of INPUT folders)",
            .apply = set_flag<&BatchOptions::read, &ReadOptions::recursive>,
            .manual = R"(Descend into the sub-folders of \fIINPUT\fR folders.)",
        },
        {
            .long_name = "include",
            .value_name = "GLOB",
            .section = OptionSection::Processing,
            .summary = "take only the files in folders whose path ends as GLOB says",
            .details = R"(take only the files found in folders whose path
below the INPUT folder ends as GLOB says ('*.jpg',
'day?/**/*.tif'; * and ? stop at /, ** spans
folders; case ignored); repeatable)",
            .kind = ValueKind::Text,
            .repeatable = true,
            .apply = apply_include,
            .manual = R"(Take only the files found in folders (or listed) whose path below the \fIINPUT\fR folder ends
as \fIGLOB\fR says: \fB*\fR is any run of characters within one name, \fB?\fR one character,
\fB**\fR any run of folders; case is ignored; the pattern matches the whole path or a tail of
it that starts at a name (\fB\(aq*.jpg\(aq\fR, \fB\(aqday1/**/*.tif\(aq\fR). Repeatable: a file
matching any is taken. Files named as \fIINPUT\fRs are always taken.)",
        },
        {
            .long_name = "exclude",
            .value_name = "GLOB",
            .section = OptionSection::Processing,
            .summary = "leave out the files that GLOB matches",
            .details = R"(leave out the files that GLOB matches; repeatable)",
            .kind = ValueKind::Text,
            .repeatable = true,
            .apply = apply_exclude,
            .manual = R"(Leave out the files that \fIGLOB\fR matches, as for \fB\-\-include\fR; repeatable.)",
        },
        {
            .long_name = "verbose",
            .short_name = 'v',
            .section = OptionSection::Processing,
            .summary = "also name the files skipped, the warnings and what the marks chose",
            .details = R"(also name the files skipped, the metadata warnings
(and once what their count means), the size a line
shrank to and the colour --color auto chose)",
            .apply = set_flag<&BatchOptions::run, &RunOptions::verbose>,
            .manual = R"(Also name each file skipped, the metadata warnings of each picture (and, once before the
summary, what their count means: the pictures were written, only the metadata the warnings name left
out), the size a line was made smaller to (\fB\-\-fit shrink\fR) and the ink \fB\-\-color auto\fR chose.)",
        },
        {
            .long_name = "quiet",
            .short_name = 'q',
            .section = OptionSection::Processing,
            .summary = "print only the failures",
            .details = R"(print only the failures)",
            .apply = set_flag<&BatchOptions::run, &RunOptions::quiet>,
            .manual = R"(Print only the failures: no progress, no warnings, no summary.)",
        },
        {
            .long_name = "dry-run",
            .short_name = 'n',
            .section = OptionSection::Processing,
            .summary = "print the plan and write nothing",
            .details = R"(print the plan (input -> output, skips) on
standard output and write nothing)",
            .apply = set_flag<&BatchOptions::run, &RunOptions::dry_run>,
            .manual = R"(Print the plan on standard output, \fIINPUT\fR \fB\->\fR \fIOUTPUT\fR a line, and the files
skipped with their reason; collisions are refused as in a real run. Nothing is written.)",
        },
        {
            .long_name = "jobs",
            .short_name = 'j',
            .value_name = "N",
            .section = OptionSection::Processing,
            .summary = "pictures processed at a time",
            .details = R"(pictures processed at a time, {range}; never more
than N pictures are in memory (default: one per
core))",
            .kind = ValueKind::Whole,
            .range = option_range(kJobsRange),
            .apply = apply_jobs,
            .manual = R"(Pictures processed at a time, {range} (default: one per core).)",
        },
        {
            .long_name = "help",
            .short_name = 'h',
            .section = OptionSection::Processing,
            .summary = "show the help and exit",
            .details = R"(show this help and exit)",
            .in_preset = false,
            .apply = apply_nothing,
            .manual = R"(Show a summary of the options and exit.)",
            .role = OptionRole::Help,
        },
        {
            .long_name = "version",
            .section = OptionSection::Processing,
            .summary = "show the version and exit",
            .details = R"(show the version and exit)",
            .in_preset = false,
            .apply = apply_nothing,
            .manual = R"(Show the version and exit.)",
            .role = OptionRole::Version,
        },
    };

    // The texts of --shard and --report describe forms that other programs rely on: the hash with
    // its constants, the bytes it is taken over and the names of the JSON fields. A change to the
    // code behind them has to change the text too. Machines sharing a job must also agree on the
    // hash, or a file could land in two shares or in none. The --null row sets just a flag; the
    // list it describes is the one named by --files-from.
    constexpr OptionDef kJobRunners[] = {
        {
            .long_name = "files-from",
            .value_name = "FILE",
            .section = OptionSection::JobRunners,
            .summary = "also take the INPUTs listed in a file, or on standard input",
            .details = R"(also take the INPUTs listed in FILE (- for standard
input), one a line; a relative path keeps its
folders below DIR)",
            .kind = ValueKind::File,
            .apply = apply_files_from,
            .manual = R"(Also take the \fIINPUT\fRs listed in \fIFILE\fR, or on standard input for \fB\-\fR: one path a
line, as bytes (no quoting; a \fB\er\fR stays part of the name). A listed relative path
without \fB..\fR keeps its folders below \fIDIR\fR, so \fBfind shoot \-type f\fR gives
\fIDIR\fR\fB/shoot/...\fR.)",
        },
        {
            .long_name = "null",
            .short_name = '0',
            .section = OptionSection::JobRunners,
            .summary = "the list is separated by NUL bytes",
            .details = R"(the list is separated by NUL bytes (find -print0))",
            .apply = set_flag<&BatchOptions::read, &ReadOptions::null_separated>,
            .manual = R"(The list is separated by NUL bytes, as \fBfind \-print0\fR writes it.)",
        },
        {
            .long_name = "shard",
            .value_name = "K/N",
            .section = OptionSection::JobRunners,
            .summary = "take only share K of N of the files",
            .details = R"(take only share K of N, 0 <= K < N: the files
whose FNV-1a 64 hash of the path below the INPUT
folder, modulo N, is K)",
            .kind = ValueKind::Compound,
            .apply = apply_shard,
            .manual = R"(Take only share \fIK\fR of \fIN\fR (0 \(<= \fIK\fR < \fIN\fR): the files whose FNV\-1a 64\-bit
hash (offset basis 14695981039346656037, prime 1099511628211) of their path below the
\fIINPUT\fR folder (or as listed), taken as bytes with \fB/\fR between names, modulo \fIN\fR is
\fIK\fR. Every file lands in exactly one share, on every machine and in every version; the
share is chosen before any file is read. Collisions are checked over the whole job.)",
        },
        {
            .long_name = "report",
            .value_name = "FILE",
            .section = OptionSection::JobRunners,
            .summary = "write one JSON object a line per file and a summary",
            .details = R"(write one JSON object a line per file and a last
summary (- for standard output); never onto an
input or an output of the run)",
            .kind = ValueKind::File,
            .apply = apply_report,
            .manual = R"(Write JSON Lines to \fIFILE\fR (\fB\-\fR: standard output, when the pictures go to a
folder): one object per file with \fBinput\fR, \fBoutput\fR, \fBstatus\fR (\fBwritten\fR,
\fBskipped\fR or \fBfailed\fR), \fBreason\fR, \fBwidth\fR, \fBheight\fR, \fBbytes\fR and
\fBms\fR, flushed as each file ends, and a last object with \fB"summary":true\fR and the
counts. Names are bytes: valid UTF-8 is kept, and each byte that is not UTF-8 is written as the
lone surrogate \fB\eudcXX\fR, as Python's \(lqsurrogateescape\(rq does (PEP 383):
\fBos.fsencode(json.loads(line)["input"])\fR gives the bytes back. A \fIFILE\fR that is an input or
an output of the run is refused before anything is written.)",
        },
    };

} // namespace

// A view of the table, not a copy, with the rows in the order written above.
std::span<const OptionDef> processing_options() { return kProcessing; }

// Handed out apart from processing_options, so a caller that wants the full set of options has to
// ask for both.
std::span<const OptionDef> job_runner_options() { return kJobRunners; }

} // namespace quillora
