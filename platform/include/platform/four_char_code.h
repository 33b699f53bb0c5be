#pragma once
// Four-character codes: the 32-bit value whose bytes, most significant first,
// are the four characters ('pnam' is 0x706E616D).
#include <cstdint>
#include <string>

namespace platform {

using FourCharCode = std::uint32_t;

consteval FourCharCode fourCharCode(const char (&text)[5]) {
    return (static_cast<FourCharCode>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<FourCharCode>(static_cast<unsigned char>(text[3]));
}

// The four characters, for log lines and test messages.
std::string fourCharCodeText(FourCharCode code);

}  // namespace platform
