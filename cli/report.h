#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace quillora {

enum class FileStatus { Written, Read, Skipped, Failed }; // Read: looked at for its invisible mark

// What --detect found in one picture.
struct FoundMark {
    std::optional<std::string> payload; // none: no mark
    double confidence = 1; // the false-alarm probability bound
};

// What became of one file, for the report.
struct FileRecord {
    std::filesystem::path input {};
    std::filesystem::path output {}; // empty when the file has none (skipped before planning)
    FileStatus status = FileStatus::Failed;
    std::string reason {}; // empty when written
    int width = 0; // of the output; 0 when none was written
    int height = 0;
    std::int64_t bytes = 0;
    double ms = 0;
    std::optional<FoundMark> mark {}; // with --detect, once the picture was read
};

struct RunCounts {
    int written = 0;
    int failed = 0;
    int skipped = 0;
    int warned = 0; // files with metadata warnings
    int not_started = 0; // interrupted before their turn
};

// One JSON object a line: {"input":..., "output":..., "status":"written|skipped|failed",
// "reason":..., "width":..., "height":..., "bytes":..., "ms":...}, with --detect "mark":... (the
// payload or null) and "confidence":... before "ms", the names as json_string
// writes them; a last line {"summary":true, "written":..., ...}. Each line is flushed when
// written, so a killed run leaves every finished file reported. Without a stream it does nothing.
class JsonReport {
public:
    explicit JsonReport(std::FILE* stream = nullptr, std::string shard = {});

    void file(const FileRecord& record);
    void summary(const RunCounts& counts, bool interrupted);

    // Why the report is not whole (the first line that could not be written), or empty.
    [[nodiscard]] const std::string& lost() const { return lost_; }

private:
    void write(const std::string& line);

    std::FILE* stream_;
    std::string shard_;
    std::string lost_;
};

} // namespace quillora
