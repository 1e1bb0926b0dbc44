/*
 * Turns the outcome of each file and the totals of a run into JSON lines on one stream. file and
 * summary build a whole line first and hand it to write, which flushes it and keeps the first
 * failure for lost. Without a stream both return early, so write can count on having one.
 */
#include "cli/report.h"

#include "base/escape.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillora {

namespace {

    const char* status_name(FileStatus status)
    {
        switch (status) {
        case FileStatus::Written:
            return "written";
        case FileStatus::Read:
            return "read";
        case FileStatus::Skipped:
            return "skipped";
        case FileStatus::Failed:
            break;
        }
        // Failed leaves the switch by break, so a value outside the enum also reads as failed.
        return "failed";
    }

    // The fields bring their own leading comma, so the empty result for no mark leaves the line
    // well formed. A mark without a payload gives null but still its confidence.
    std::string mark_fields(const std::optional<FoundMark>& mark)
    {
        if (!mark)
            return {};
        char confidence[32];
        std::snprintf(confidence, sizeof confidence, "%.3g", mark->confidence);
        return ",\"mark\":" + (mark->payload ? json_string(*mark->payload) : std::string("null"))
            + ",\"confidence\":" + confidence;
    }

} // namespace

void JsonReport::write(const std::string& line)
{
    if (std::fputs(line.c_str(), stream_) == EOF || std::fflush(stream_) != 0 || std::ferror(stream_)) {
        if (lost_.empty())
            lost_ = std::string("cannot write the report: ") + std::strerror(errno);
        // The stream's error flag sticks: without this, ferror would count later lines as failed
        // even when they went out.
        std::clearerr(stream_);
    }
}

JsonReport::JsonReport(std::FILE* stream, std::string shard)
    : stream_(stream)
    , shard_(std::move(shard))
{
}

void JsonReport::file(const FileRecord& record)
{
    if (!stream_)
        return;
    const bool written = record.status == FileStatus::Written || record.status == FileStatus::Read;
    // A skipped or failed file gets null, not the 0 its record holds by default; a Read one keeps
    // its numbers.
    const auto number = [&](auto value) { return written ? std::to_string(value) : std::string("null"); };
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", record.ms);
    const std::string line = "{\"input\":" + json_string(record.input.string())
        + ",\"output\":" + (record.output.empty() ? std::string("null") : json_string(record.output.string()))
        + ",\"status\":\"" + status_name(record.status) + "\",\"reason\":" + json_string(record.reason)
        + ",\"width\":" + number(record.width) + ",\"height\":" + number(record.height)
        + ",\"bytes\":" + number(record.bytes) + mark_fields(record.mark) + ",\"ms\":" + ms + "}\n";
    write(line);
}

void JsonReport::summary(const RunCounts& counts, bool interrupted)
{
    if (!stream_)
        return;
    const std::string line = "{\"summary\":true,\"written\":" + std::to_string(counts.written)
        + ",\"failed\":" + std::to_string(counts.failed) + ",\"skipped\":" + std::to_string(counts.skipped)
        + ",\"warnings\":" + std::to_string(counts.warned) + ",\"not_started\":" + std::to_string(counts.not_started)
        + ",\"interrupted\":" + (interrupted ? "true" : "false")
        + ",\"shard\":" + (shard_.empty() ? std::string("null") : json_string(shard_)) + "}\n";
    write(line);
}

} // namespace quillora
