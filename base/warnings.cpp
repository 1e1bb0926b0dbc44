/*
 * Keeps two parallel lists, shown lines and bare ones, so repeats are judged without their
 * headings.
 */
#include "base/warnings.h"

#include <algorithm>

namespace quillora {

void Warnings::add(std::string_view line, std::string_view about)
{
    if (line.empty() || std::find(said_.begin(), said_.end(), line) != said_.end())
        return;
    // Both lists grow together, since merge() pairs them by index.
    said_.emplace_back(line);
    lines_.push_back(std::string(about).append(line));
}

void Warnings::merge(const Warnings& later)
{
    for (std::size_t i = 0; i < later.lines_.size(); ++i) {
        const std::string& line = later.lines_[i];
        const std::string& said = later.said_[i];
        // The heading is what precedes the bare text: "metadata: bad" (13) less "bad" (3) leaves
        // 10 characters.
        add(said, std::string_view(line).substr(0, line.size() - said.size()));
    }
}

std::string one_line(const Warnings& warnings)
{
    std::string out;
    for (const std::string& line : warnings)
        out.append(out.empty() ? "" : "; ").append(line);
    return out;
}

} // namespace quillora
