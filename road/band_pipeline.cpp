/*
 * Passes slot numbers between threads through three queues under one mutex. A slot goes from free
 * to decoded to stamped and back to free; while a thread works on it, it is in no queue. Waiters
 * have different conditions but share one condition variable, so each change wakes them all.
 */
#include "road/band_pipeline.h"

namespace quillora {

namespace {

    int take(std::vector<int>& queue)
    {
        if (queue.empty())
            return -1;
        const int slot = queue.front();
        queue.erase(queue.begin());
        return slot;
    }

} // namespace

BandPipeline::BandPipeline(int slot_count)
    : band_in_slot_(static_cast<std::size_t>(slot_count), -1)
{
    // Room for every slot in each queue, so no queue allocates on the other threads.
    for (std::vector<int>* queue : { &free_, &decoded_, &stamped_ })
        queue->reserve(static_cast<std::size_t>(slot_count));
    for (int i = 0; i < slot_count; ++i)
        free_.push_back(i);
}

int BandPipeline::take_free(int band)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || failed_; });
    if (failed_)
        return -1;
    const int slot = take(free_);
    // Set before the slot is queued, since take_stamped finds a slot by its band.
    band_in_slot_[static_cast<std::size_t>(slot)] = band;
    return slot;
}

void BandPipeline::decoded(int slot, bool stamped)
{
    update([&] { (stamped ? stamped_ : decoded_).push_back(slot); });
}

void BandPipeline::end()
{
    update([&] { ended_ = true; });
}

void BandPipeline::fail()
{
    update([&] { failed_ = true; });
}

int BandPipeline::take_decoded()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !decoded_.empty() || ended_ || failed_; });
    // After end() the slots still queued are handed out first; only then does take find the queue
    // empty and give -1.
    return failed_ ? -1 : take(decoded_);
}

void BandPipeline::stamped(int slot)
{
    update([&] { stamped_.push_back(slot); });
}

int BandPipeline::take_stamped(int band)
{
    std::unique_lock lock(mutex_);
    auto at = stamped_.end();
    changed_.wait(lock, [&] {
        // Searched afresh at each wake, as pushes and erases made during the wait can invalidate
        // the iterator.
        at = std::find_if(stamped_.begin(), stamped_.end(),
            [&](int slot) { return band_in_slot_[static_cast<std::size_t>(slot)] == band; });
        return at != stamped_.end() || failed_;
    });
    if (failed_)
        return -1;
    const int slot = *at;
    stamped_.erase(at);
    return slot;
}

void BandPipeline::written(int slot)
{
    update([&] {
        band_in_slot_[static_cast<std::size_t>(slot)] = -1;
        free_.push_back(slot);
    });
}

} // namespace quillora
