// libFuzzer entry: any reply bytes give a menu or none, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "MenuDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    mistrane::readMenuDescription(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
