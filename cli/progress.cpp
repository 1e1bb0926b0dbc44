/*
 * Words the run's status lines and keeps a live progress line at the bottom of a terminal.
 * ProgressReport draws that line in place with carriage returns and records its length in drawn_,
 * which draw uses to pad over a longer predecessor and clear_line to blank it. Ordinary lines and
 * the final summary first clear it, so they never land on top of it. When the stream is not a
 * terminal no progress line is drawn, and only those lines are printed.
 */
#include "cli/progress.h"

#include "base/escape.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quillora {

namespace {

    std::string clock_time(double seconds)
    {
        // Rounding to whole seconds before splitting avoids a "0:60": 59.6 becomes 60 and prints
        // as "1:00". With hours, 3725 prints as "1:02:05".
        const long total = std::lround(std::max(0.0, seconds));
        const long hours = total / 3600;
        const long minutes = total / 60 % 60;
        const long secs = total % 60;
        char text[32];
        if (hours > 0)
            std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, secs);
        else
            std::snprintf(text, sizeof text, "%ld:%02ld", minutes, secs);
        return text;
    }

} // namespace

void print_line(std::FILE* stream, const std::string& text)
{
    std::fprintf(stream, "%s\n", escape_for_terminal(text).c_str());
}

std::string progress_line(int done, int total, double elapsed_seconds, int developing)
{
    std::string line = std::to_string(done) + "/" + std::to_string(total);
    const std::string raw = developing > 0 ? "  developing " + std::to_string(developing) + " RAW" : "";
    // Without a finished picture or elapsed time there is no rate, and the divisions below would
    // have zero as divisor.
    if (done <= 0 || elapsed_seconds <= 0.0)
        return line + raw;
    const double rate = done / elapsed_seconds;
    char text[32];
    std::snprintf(text, sizeof text, rate < 10.0 ? "%.1f" : "%.0f", rate);
    line += "  " + std::string(text) + " pictures/s";
    // The time left assumes the average rate so far: 4 of 10 done in 2 seconds is 2.0 pictures/s,
    // so the other 6 take 3 seconds, shown as "0:03".
    if (done < total)
        line += "  " + clock_time((total - done) / rate) + " left";
    return line + raw;
}

std::string summary_line(int written, int failed, int skipped, int warned)
{
    std::string line = std::to_string(written) + " written, " + std::to_string(failed) + " failed";
    if (skipped > 0)
        line += ", " + std::to_string(skipped) + " skipped";
    if (warned > 0)
        line += ", " + std::to_string(warned) + " with metadata warnings";
    return line;
}

std::string metadata_warnings_meaning(int warned)
{
    const bool one = warned == 1;
    return "metadata warnings: " + std::to_string(warned) + (one ? " picture was" : " pictures were")
        + " written with the mark, but some of " + (one ? "its" : "their")
        + " metadata (EXIF, XMP or a colour profile) could not be read or written and was left out of the output; "
        + (one ? "its warning above names" : "each one's warning above names") + " what was left out";
}

ProgressReport::ProgressReport(std::FILE* stream, bool terminal, int total)
    : stream_(stream)
    , terminal_(terminal)
    , total_(total)
{
    if (terminal_ && total_ > 0)
        draw();
}

void ProgressReport::clear_line()
{
    if (!terminal_ || drawn_ == 0)
        return;
    // Overwrites the line with as many spaces as it had characters, then returns to column 0 for
    // the next text. The length counts bytes, which match columns while progress_line yields plain
    // ASCII.
    std::fprintf(stream_, "\r%*s\r", static_cast<int>(drawn_), "");
    drawn_ = 0;
}

void ProgressReport::draw()
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string text = progress_line(done_, total_, elapsed, developing_.load());
    // Pad over the rest of a longer previous line instead of relying on terminal escapes.
    const int pad = drawn_ > text.size() ? static_cast<int>(drawn_ - text.size()) : 0;
    std::fprintf(stream_, "\r%s%*s", text.c_str(), pad, "");
    // The padding leaves the cursor beyond the text, so the text is written again to bring it back
    // to the end.
    if (pad > 0)
        std::fprintf(stream_, "\r%s", text.c_str());
    // Must follow the padding, which needs the previous length.
    drawn_ = text.size();
    std::fflush(stream_);
}

void ProgressReport::line(const std::string& text)
{
    // The order matters: the progress line is cleared, the text takes its row and moves on, and
    // the progress line is drawn anew below it.
    clear_line();
    print_line(stream_, text);
    if (terminal_)
        draw();
    else
        std::fflush(stream_);
}

void ProgressReport::advance()
{
    ++done_;
    if (terminal_)
        draw();
}

void ProgressReport::finish(const std::string& summary)
{
    // Nothing is redrawn after this, so the summary stays as the last line.
    clear_line();
    print_line(stream_, summary);
    std::fflush(stream_);
}

} // namespace quillora
