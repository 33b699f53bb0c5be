#pragma once
// One kernel notification may stand for several changes of one object (the
// kernel merges them); each becomes a record of its own, in causal order.
#include <array>
#include <cstddef>

#include "platform/fsevents.h"

namespace platform::fsevents::backend {

// The changes one notification reports, independent of the kernel's bits.
enum Change : unsigned {
    kCreated = 1u << 0,
    kRenamed = 1u << 1,
    kWritten = 1u << 2,
    kAttributesChanged = 1u << 3,
    kDeleted = 1u << 4,
    // The file's content was written to; reported as written only at the
    // close that follows, and never a record of its own.
    kModified = 1u << 5,
};

// Per event type: true when the reader asked for it.
using ReportFlags = std::array<bool, kEventTypeCount>;

struct RecordTypes {
    std::array<EventType, 5> types{};
    std::size_t count = 0;
    const EventType* begin() const { return types.data(); }
    const EventType* end() const { return types.data() + count; }
};

// The record types for `changes`, created before written before attributes
// before deleted, leaving out the types the reader did not ask for.
RecordTypes recordTypes(unsigned changes, bool isDirectory, const ReportFlags& flags);

}  // namespace platform::fsevents::backend
