#pragma once
// Encodes the device's records in the layout of platform/fsevents.h.
#include <cstdint>
#include <string>

#include "platform/fsevents.h"

namespace platform::fsevents::backend {

// One ordinary record: a path and its object's mode, and for renames and
// exchanges a second path and mode.
struct Record {
    EventType type = kCreateFile;
    std::int32_t pid = 0;
    std::string path;
    std::uint32_t mode = 0;
    std::string secondPath;
    std::uint32_t secondMode = 0;
    bool hasSecond = false;
    // The record stands for several merged events whose order is unknown.
    bool combined = false;
};

// Appends the record; the flag bits are set only when extended info is on.
void appendRecord(std::string& out, const Record& record, bool extendedInfo);

// Appends a dropped-events record.
void appendDroppedRecord(std::string& out);

}  // namespace platform::fsevents::backend
