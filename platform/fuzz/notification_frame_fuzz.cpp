// libFuzzer target for the notification frame decoder, which reads bytes
// from any process of the user: decoding never crashes, and whatever decodes
// survives being encoded and decoded again unchanged.
#include <cstdint>
#include <cstdlib>

#include "../linux/notification/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace frame = platform::notification_frame;
    const auto decoded =
        frame::decodeBody(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!decoded) return 0;
    const std::string again = frame::encode(decoded->name, decoded->userInfo);
    const auto redecoded = frame::decodeBody(std::string_view(again).substr(frame::kHeaderSize));
    if (!redecoded || redecoded->name != decoded->name ||
        redecoded->userInfo != decoded->userInfo) {
        std::abort();
    }
    return 0;
}
