#pragma once

#include "export/encode.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace quillora {

// Memory shared out between jobs: a picture starts only when its estimate fits beside the
// pictures under way, or when it runs alone (one larger than the whole budget still gets done).
// So --jobs stays an upper limit, and on a machine with little memory fewer run at once.
class MemoryBudget {
public:
    explicit MemoryBudget(std::int64_t bytes);

    void acquire(std::int64_t bytes);
    void release(std::int64_t bytes);

    // Holds a share for as long as it lives.
    class Share {
    public:
        Share(MemoryBudget& budget, std::int64_t bytes);
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        MemoryBudget& budget_;
        std::int64_t bytes_;
    };

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::int64_t total_;
    std::int64_t in_use_ = 0;
};

// What the system can still give this process: the kernel's available memory, within the
// limits of the process's own control group (v2 or v1) and of its address space (RLIMIT_AS),
// whichever is least; 0 when it cannot be told.
[[nodiscard]] std::int64_t available_memory();

// The peak a picture needs while it is watermarked, from its header and file size alone (7 bytes
// a pixel for 8-bit pictures, 12 for 16-bit RGBA, 10 for an 8-bit HEIC or AVIF and 22 for a
// deeper one, 18 for a camera RAW, plus the file); 0 when the header cannot be read, as such a
// file fails at once.
[[nodiscard]] std::int64_t picture_memory_estimate(const std::filesystem::path& path);

// The peak of the banded road for a picture that takes it with these output options, from its
// header alone; 0 when it takes the whole-picture road (or the header cannot be read).
[[nodiscard]] std::int64_t banded_memory_estimate(const std::filesystem::path& path, const EncodeOptions& encode);

// What a batch job holds for the picture: the banded road's peak where it takes that road, else
// picture_memory_estimate.
[[nodiscard]] std::int64_t job_memory_estimate(const std::filesystem::path& path, const EncodeOptions& encode);

} // namespace quillora
