/*
 * Each push adds only the growth of the batch it appended to, so the byte counts stay whole-queue
 * sums without measuring old batches again. Overflow swaps the backlog for one scan record and
 * closes the queue until popAll resets it.
 */
#include "Helpers.h"

#include <utility>

#include "EventNames.h"
#include "platform/string.h"

namespace fsmonitor {

void EventQueue::push(const platform::Dictionary& event) {
    if (overflowed_) return;
    // A new batch opens only once the last one has reached the batch bound, so a batch passes that
    // bound by at most one event.
    if (batches_.empty() || batches_.back().encodedBytes() >= batchBound_) batches_.emplace_back();
    platform::DictionaryList& batch = batches_.back();
    const std::size_t heldBefore = batch.heldBytes();
    const std::uint64_t encodedBefore = batch.encodedBytes();
    batch.append(event);
    heldBytes_ += batch.heldBytes() - heldBefore;
    encodedBytes_ += batch.encodedBytes() - encodedBefore;
    if (heldBytes_ <= heldBound_ && encodedBytes_ <= encodedBound_) return;
    batches_.clear();
    batches_.emplace_back().append(
        {{platform::ascii("type"), platform::Value(platform::ascii(kScanEventName))}});
    heldBytes_ = batches_.back().heldBytes();
    encodedBytes_ = batches_.back().encodedBytes();
    overflowed_ = true;
}

std::deque<platform::DictionaryList> EventQueue::popAll() {
    heldBytes_ = 0;
    encodedBytes_ = 0;
    overflowed_ = false;
    return std::exchange(batches_, {});
}

}  // namespace fsmonitor
