#pragma once
// The kernel's file-system event device: its requests, its record layout and
// its type codes, defined once here for the device and for the reader.
//
// Records are packed back to back, little-endian, with no alignment gaps:
//   dropped-events record (10 bytes): u32 type word == kEventsDropped, i32 pid, u16 end marker
//   ordinary record: u32 type word (low 12 bits the type, then the flag bits),
//                    i32 pid, then arguments {u16 type, u16 length, data[length]}
//                    up to and including the u16 kArgDone end marker.
#include <cstddef>
#include <cstdint>

namespace platform::fsevents {

inline constexpr const char* kDevicePath = "/dev/fsevents";

// Event types, indexes of the report-flag array.
enum EventType : int {
    kCreateFile = 0,
    kDelete = 1,
    kStatChanged = 2,
    kRename = 3,
    kContentModified = 4,
    kExchange = 5,
    kFinderInfoChanged = 6,
    kCreateDir = 7,
    kChown = 8,
    kXattrModified = 9,
    kXattrRemoved = 10,
};
inline constexpr int kEventTypeCount = 11;

inline constexpr std::uint32_t kEventTypeMask = 0xFFF;
inline constexpr std::uint32_t kCombinedEvents = 0x1000;
inline constexpr std::uint32_t kContainsDroppedEvents = 0x2000;
inline constexpr std::uint32_t kEventsDropped = 999;
inline constexpr int kDroppedRecordSize = 10;
inline constexpr int kRecordHeaderSize = 8;

inline constexpr std::uint16_t kArgString = 2;  // NUL-terminated path
inline constexpr std::uint16_t kArgMode = 10;   // u32 mode word
inline constexpr std::uint16_t kArgDone = 0xB33F;

// The clone request, filled by the caller. The new descriptor is written into
// *fd; it stays valid after the device descriptor is closed.
struct CloneRequest {
    const std::int8_t* eventList;  // kEventTypeCount report flags: 1 report, 0 leave out
    std::int32_t numEvents;
    std::int32_t eventQueueDepth;
    std::int32_t* fd;
};

inline constexpr unsigned long kCloneRequest = 0x80187301;
inline constexpr unsigned long kWantExtendedInfo = 0x20007366;

// The most one read of the cloned descriptor returns; a smaller buffer may cut
// a run of records short and lose its rest.
inline constexpr std::size_t kMaxReadBytes = 131072;

// The device's system calls, with the C library's conventions: -1 and errno on
// failure. Opening the device needs root (EACCES otherwise); any other path is
// opened as an ordinary file. The cloned descriptor is read with read(2) and
// closed with close(2); each read returns a run of whole records.
int open(const char* path, int flags);
int ioctl(int fd, unsigned long request, void* argument);
int close(int fd);

}  // namespace platform::fsevents
