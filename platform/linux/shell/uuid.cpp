#include "platform/uuid.h"

#include <cstdio>

namespace platform {

// For 16 bytes this gives 32 upper-case hex digits grouped 8-4-4-4-12; byte 0x0a becomes "0A".
std::string uuidString(const Uuid& uuid) {
    std::string text;
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", uuid.bytes[i]);
        text += digits;
    }
    return text;
}

}  // namespace platform
