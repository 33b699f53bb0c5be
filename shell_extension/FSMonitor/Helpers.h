#pragma once
// The pending-event queue between the reader and the sender. Events are held
// compactly, and the queue is bounded: an observer that takes a batch slowly
// (or not at all) makes the reader's events wait, and past the bound the whole
// backlog becomes one dropped-events record, so the monitor's memory never
// grows without end. The caller holds the queue's lock around each operation.
#include <cstdint>

#include "platform/dictionary_list.h"
#include "platform/property_list.h"

namespace fsmonitor {

class EventQueue {
  public:
    // Several seconds of the busiest bursts; the bytes that a batch takes in
    // the notification are bounded too, for the observer that receives it.
    static constexpr std::size_t kHeldBound = 24 << 20;
    static constexpr std::uint64_t kEncodedBound = std::uint64_t{256} << 20;

    explicit EventQueue(std::size_t heldBound = kHeldBound,
                        std::uint64_t encodedBound = kEncodedBound)
        : heldBound_(heldBound), encodedBound_(encodedBound) {}

    // Appends the event. Past the bound the queue holds one {"type": "FSE_SCAN"}
    // instead of its backlog, and takes no event until the next popAll: the
    // rescan that the record asks for covers them.
    void push(const platform::Dictionary& event);

    // All events in their order; the queue is left empty and open again.
    platform::DictionaryList popAll();

  private:
    std::size_t heldBound_;
    std::uint64_t encodedBound_;
    platform::DictionaryList events_;
    bool overflowed_ = false;
};

}  // namespace fsmonitor
