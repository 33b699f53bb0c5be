#pragma once
// The pending-event queue between the reader and the sender. Events are held
// compactly, in batches that each fit one notification, and the queue is
// bounded: an observer that takes batches slowly (or not at all) makes the
// reader's events wait, and past the bound the whole backlog becomes one
// dropped-events record, so the monitor's memory never grows without end. The
// caller holds the queue's lock around each operation.
#include <cstdint>
#include <deque>

#include "platform/dictionary_list.h"
#include "platform/notification_center.h"
#include "platform/property_list.h"

namespace fsmonitor {

class EventQueue {
  public:
    // Several seconds of the busiest bursts; the bytes that the backlog takes
    // in notifications are bounded too, for the observer that receives them.
    static constexpr std::size_t kHeldBound = 24 << 20;
    static constexpr std::uint64_t kEncodedBound = std::uint64_t{256} << 20;
    // Half of what a receiver takes leaves room for the notification's name,
    // its key and the one event that may pass the mark.
    static constexpr std::uint64_t kBatchBound =
        platform::DistributedNotificationCenter::kMaxNotificationBytes / 2;

    explicit EventQueue(std::size_t heldBound = kHeldBound,
                        std::uint64_t encodedBound = kEncodedBound,
                        std::uint64_t batchBound = kBatchBound)
        : heldBound_(heldBound), encodedBound_(encodedBound), batchBound_(batchBound) {}

    // Appends the event. Past the bound the queue holds one {"type": "FSE_SCAN"}
    // instead of its backlog, and takes no event until it is emptied: the
    // rescan that the record asks for covers them.
    void push(const platform::Dictionary& event);

    // Every event in its order, in batches that each fit one notification;
    // the queue is left empty and open again.
    std::deque<platform::DictionaryList> popAll();

  private:
    std::size_t heldBound_;
    std::uint64_t encodedBound_;
    std::uint64_t batchBound_;
    std::deque<platform::DictionaryList> batches_;
    std::size_t heldBytes_ = 0;
    std::uint64_t encodedBytes_ = 0;
    bool overflowed_ = false;
};

}  // namespace fsmonitor
