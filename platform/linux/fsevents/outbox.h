#pragma once
// The records waiting for the reader: at most `depth` of them. Records that
// arrive while the outbox is full are dropped, and one dropped-events record
// takes their place as soon as there is room again, so that no loss is
// silent. Packets hand the records over in runs of whole records.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "fsevents/record_encoder.h"

namespace platform::fsevents::backend {

class Outbox {
  public:
    explicit Outbox(std::size_t depth) : depth_(depth) {}

    void push(const Record& record, bool extendedInfo);
    // Queues a dropped-events record, unless the last queued record is one.
    void pushDropped();

    bool empty() const { return sizes_.empty(); }
    std::size_t size() const { return sizes_.size(); }

    struct Packet {
        std::string_view bytes;
        std::size_t records = 0;
    };
    // The longest run of whole records from the front that fits maxBytes
    // (always at least one record).
    Packet nextPacket(std::size_t maxBytes) const;
    // Removes the packet's records once they are handed over.
    void consume(const Packet& packet);

  private:
    void append(std::size_t before);
    void noteRoom();

    std::size_t depth_;
    std::string bytes_;
    std::size_t head_ = 0;
    std::deque<std::size_t> sizes_;
    bool lastIsDropped_ = false;
    bool overflowed_ = false;
};

}  // namespace platform::fsevents::backend
