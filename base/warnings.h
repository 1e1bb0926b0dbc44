#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// What went wrong without failing the work (metadata left out, say), line by line in the order
// it was said. A line that says what an earlier one said is dropped as it is added: reading and
// writing the same block report the same problems, and libraries repeat themselves.
class Warnings {
public:
    // Adds a line unless it repeats one. `about` ("metadata: ") is shown before the line but is
    // not part of what is compared, so the same complaint under two headings is said once.
    void add(std::string_view line, std::string_view about = {});
    // Adds the other's lines after these, dropping repeats the same way.
    void merge(const Warnings& later);

    [[nodiscard]] bool empty() const { return lines_.empty(); }
    [[nodiscard]] std::size_t size() const { return lines_.size(); }
    [[nodiscard]] auto begin() const { return lines_.begin(); }
    [[nodiscard]] auto end() const { return lines_.end(); }
    bool operator==(const Warnings& other) const = default;

private:
    std::vector<std::string> lines_; // as shown, `about` included
    std::vector<std::string> said_; // what each line says, without `about`
};

// A value with what went wrong without failing it.
template <typename T> struct Warned {
    T value;
    Warnings warnings;
};

// The lines as one line of text for standard error, "; " between them.
[[nodiscard]] std::string one_line(const Warnings& warnings);

} // namespace quillora
