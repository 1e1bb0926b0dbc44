#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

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

// What the hard limits leave this process, past which it is killed or its allocations fail
// (its control groups' limits, v2 or v1, less what they hold, and RLIMIT_AS); nothing when
// there is none. Unlike the kernel's available memory, no swap or dropped cache stretches it.
[[nodiscard]] std::optional<std::int64_t> memory_limit_room();

// Why a picture that needs `needed` bytes at its peak cannot be made within `room`; nothing
// when it fits or there is no limit.
[[nodiscard]] std::optional<std::string> past_memory_limit(std::int64_t needed, std::optional<std::int64_t> room);

// What the system can still give this process: the kernel's available memory, within the
// limits of the process's own control group (v2 or v1) and of its address space (RLIMIT_AS),
// whichever is least; 0 when it cannot be told.
[[nodiscard]] std::int64_t available_memory();

} // namespace quillora
