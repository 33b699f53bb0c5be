// libFuzzer entry for the event record parser: any bytes the device could
// return must parse without reading out of bounds or crashing.
#include <cstddef>
#include <cstdint>

#include "EventRecordParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = fsmonitor::parseEventRecords({data, size});
    // Every record takes at least 8 bytes of the read.
    if (parsed.events.size() > size / 8) __builtin_trap();
    return 0;
}
