#include "Helpers.h"

#include <utility>

#include "EventNames.h"
#include "platform/string.h"

namespace fsmonitor {

void EventQueue::push(const platform::Dictionary& event) {
    if (overflowed_) return;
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

platform::DictionaryList EventQueue::popBatch() {
    if (batches_.empty()) return {};
    platform::DictionaryList batch = std::move(batches_.front());
    batches_.pop_front();
    heldBytes_ -= batch.heldBytes();
    encodedBytes_ -= batch.encodedBytes();
    if (batches_.empty()) overflowed_ = false;
    return batch;
}

}  // namespace fsmonitor
