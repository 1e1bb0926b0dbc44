#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quillora {

// At most this many threads stamp bands while one decodes and one encodes: more would
// outrun the decoder and only hold more bands.
inline constexpr int kMaxStampers = 3;

// Bands in flight: one being decoded, one for each stamper, one being encoded, one waiting.
[[nodiscard]] inline int slots_for(int stampers) { return stampers + 3; }

// The decoding thread stamps too when the cores are too few for stampers of their own.
[[nodiscard]] inline int stampers_for(int workers) { return std::clamp(workers - 2, 0, kMaxStampers); }

// The bands between the decoding, stamping and encoding threads. A band is decoded into a
// free slot, waits to be stamped, is stamped by whichever stamper takes it, and is encoded
// in picture order; its slot is then free again. Every wait ends once any side has failed.
class BandPipeline {
public:
    explicit BandPipeline(int slot_count);
    // A slot to decode band into; -1 once a side has failed.
    int take_free(int band);
    // The slot's band is decoded (stamped too, with stamped).
    void decoded(int slot, bool stamped);
    // The decoding side has ended: the others stop once the bands left are done.
    void end();
    void fail();
    // A decoded band to stamp; -1 once the decoding side has ended and none is left, or a
    // side has failed.
    int take_decoded();
    void stamped(int slot);
    // The slot holding band once it is stamped; -1 once a side has failed.
    int take_stamped(int band);
    void written(int slot);

private:
    template <typename Change> void update(const Change& change)
    {
        {
            const std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> band_in_slot_;
    std::vector<int> free_;
    std::vector<int> decoded_;
    std::vector<int> stamped_;
    bool ended_ = false;
    bool failed_ = false;
};

} // namespace quillora
