#pragma once
// The platform's status codes: 16-bit codes widened to 32 bits with their
// sign, 0 meaning success. Only the codes this layer reports are named.
#include <cstdint>

namespace platform {

using Status = std::int32_t;

namespace status {
inline constexpr Status noErr = 0;
inline constexpr Status paramErr = -50;
inline constexpr Status fileNotFound = -43;
inline constexpr Status memoryFull = -108;
inline constexpr Status coercionFailed = -1700;
inline constexpr Status descriptorNotFound = -1701;
inline constexpr Status wrongDataType = -1703;
inline constexpr Status illegalIndex = -1719;
inline constexpr Status pathBufferTooSmall = -2110;
inline constexpr Status menuItemNotFound = -5620;
inline constexpr Status eventParameterNotFound = -9870;
inline constexpr Status eventNotHandled = -9874;
}  // namespace status

}  // namespace platform
