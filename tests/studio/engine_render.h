#pragma once

// The batch engine's own output for a command line, run in this process, and pixel comparison.

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/preset.h"

#include <QImage>

#include <cstdio>
#include <string>
#include <vector>

namespace quillora::testing {

// Runs the batch tool's parser and runner on the arguments (fonts from the test's assets);
// returns the exit status, and in `said` what it said.
inline int run_engine(const std::vector<std::string>& arguments, std::string* said = nullptr)
{
    const ParsedCommand parsed = parse_options(arguments, read_preset_file);
    if (parsed.action != CommandAction::Run) {
        if (said)
            *said = parsed.message;
        return 2;
    }
    std::FILE* err = std::tmpfile();
    BatchEnvironment environment;
    environment.err = err;
    environment.installed_assets = QUILLORA_ASSETS;
    const int status = run_batch(parsed.options, environment);
    if (said) {
        std::rewind(err);
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, err))
            said->append(buffer, got);
    }
    std::fclose(err);
    return status;
}

// The same pixels, alpha left aside (outputs are written without it).
inline bool same_pixels(const QImage& a, const QImage& b)
{
    return a.size() == b.size() && a.convertToFormat(QImage::Format_RGB888) == b.convertToFormat(QImage::Format_RGB888);
}

// How many pixels differ (-1: the sizes), for a message when they do.
inline int differing_pixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    int count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            count += x.pixel(column, row) != y.pixel(column, row);
    return count;
}

} // namespace quillora::testing
