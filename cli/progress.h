#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

namespace quillora {

// "12/50  3.4 pictures/s  0:11 left": done of total, the rate so far and the time the rest
// takes at that rate (nothing about time before the first picture is done); then
// "  developing 2 RAW" while RAW files, which take long, are being developed.
[[nodiscard]] std::string progress_line(int done, int total, double elapsed_seconds, int developing = 0);

// "N written, M failed", then ", K skipped" and ", W with metadata warnings" when there are any.
[[nodiscard]] std::string summary_line(int written, int failed, int skipped = 0, int warned = 0);

// What the summary's ", W with metadata warnings" means, in plain words, for --verbose to say
// once before it: the pictures were written, and only the metadata their warnings name is left out.
[[nodiscard]] std::string metadata_warnings_meaning(int warned);

// Writes text and a line end, its control characters and bytes that are not UTF-8 escaped, so
// whatever a file name holds the text stays one line and cannot drive the terminal.
void print_line(std::FILE* stream, const std::string& text);

// What a batch run tells standard error: one line per failure, and on a terminal one progress
// line rewritten in place. Lines are written with print_line. Not thread-safe: the runner reports one item at a time.
class ProgressReport {
public:
    ProgressReport(std::FILE* stream, bool terminal, int total);

    void line(const std::string& text); // a failure or warning on a line of its own, above the progress line
    void advance(); // one more item done, written or failed
    void finish(const std::string& summary);
    // A RAW file starts (+1) or ends (-1) developing; any thread may call it.
    void developing(int change) { developing_ += change; }

private:
    void clear_line();
    void draw();

    std::FILE* stream_;
    bool terminal_;
    int total_;
    int done_ = 0;
    std::atomic<int> developing_ = 0;
    std::size_t drawn_ = 0; // characters of the progress line on screen
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace quillora
