#include "fsevents/outbox.h"

namespace platform::fsevents::backend {

void Outbox::push(const Record& record, bool extendedInfo) {
    // Without extended info a record cannot say that it stands for merged
    // events of unknown order; the reader learns of them as a loss.
    if (record.combined && !extendedInfo) {
        pushDropped();
        return;
    }
    if (sizes_.size() >= depth_) {
        overflowed_ = true;
        return;
    }
    noteRoom();
    const std::size_t before = bytes_.size();
    appendRecord(bytes_, record, extendedInfo);
    // Merged events at a path just reported so say nothing new: a burst deep
    // below one folder is one record.
    const std::size_t length = bytes_.size() - before;
    if (record.combined && !sizes_.empty() && sizes_.back() == length && !lastIsDropped_ &&
        bytes_.compare(before - length, length, bytes_, before, length) == 0) {
        bytes_.resize(before);
        return;
    }
    append(before);
    lastIsDropped_ = false;
}

void Outbox::pushDropped() {
    overflowed_ = false;
    if (lastIsDropped_) return;
    const std::size_t before = bytes_.size();
    appendDroppedRecord(bytes_);
    append(before);
    lastIsDropped_ = true;
}

Outbox::Packet Outbox::nextPacket(std::size_t maxBytes) const {
    Packet packet;
    std::size_t length = 0;
    for (const std::size_t size : sizes_) {
        if (packet.records > 0 && length + size > maxBytes) break;
        length += size;
        ++packet.records;
    }
    packet.bytes = std::string_view(bytes_).substr(head_, length);
    return packet;
}

void Outbox::consume(const Packet& packet) {
    for (std::size_t i = 0; i < packet.records; ++i) sizes_.pop_front();
    head_ += packet.bytes.size();
    if (sizes_.empty()) {
        bytes_.clear();
        head_ = 0;
        lastIsDropped_ = false;
    } else if (head_ > bytes_.size() / 2) {
        bytes_.erase(0, head_);
        head_ = 0;
    }
    noteRoom();
}

void Outbox::append(std::size_t before) { sizes_.push_back(bytes_.size() - before); }

// The dropped-events record may exceed the depth by one: it must follow the
// records kept before the loss and precede those kept after it.
void Outbox::noteRoom() {
    if (overflowed_ && sizes_.size() < depth_) pushDropped();
}

}  // namespace platform::fsevents::backend
