#pragma once
// Lines that a peer can make us write without end (refused frames, malformed
// messages, failed requests) go through a limit per kind: at most one line of
// a kind per interval; the next line that passes says how many were held back.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class LogLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogLimit(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

    // Whether a line of this kind may be written now; when it may, how many
    // lines of the kind were held back since the last one written.
    std::optional<std::size_t> admit(std::string_view kind, Clock::time_point now);

private:
    struct Kind {
        Clock::time_point lastWritten;
        std::size_t heldBack = 0;
    };
    // Kinds are the callers' own constants, so the map stays small; past this
    // many, every further kind shares one entry rather than grow the map.
    static constexpr std::size_t kMaxKinds = 256;

    Clock::duration interval_;
    std::mutex mutex_;
    std::map<std::string, Kind, std::less<>> kinds_;
};

// Writes text to the system log through the process's one LogLimit.
void logLimited(std::string_view kind, std::string_view text);

}  // namespace platform
