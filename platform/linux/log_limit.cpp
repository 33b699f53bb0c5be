/*
 * Limits how often log lines are written per kind: a kind is written at most once per interval,
 * and the first line written after a quiet spell reports how many lines were held back in between.
 */
#include "platform/log_limit.h"

#include <string>

#include "platform/log.h"

namespace platform {

std::optional<std::size_t> LogLimit::admit(std::string_view kind, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = kinds_.find(kind);
    if (found == kinds_.end()) {
        // Once kMaxKinds distinct kinds exist, new kinds share the "(other)" entry, which bounds
        // the map. A freshly made key writes at once, while an existing "(other)" key falls
        // through to the interval check.
        const std::string_view key = kinds_.size() < kMaxKinds ? kind : std::string_view("(other)");
        found = kinds_.try_emplace(std::string(key)).first;
        if (found->second.lastWritten == Clock::time_point()) {
            found->second.lastWritten = now;
            return std::size_t{0};
        }
    }
    Kind& state = found->second;
    // With a one-second interval, lines at 0.0, 0.3 and 0.6 s write the first and hold back two. A
    // line at 1.2 s is then written with 2 reported.
    if (now - state.lastWritten < interval_) {
        ++state.heldBack;
        return std::nullopt;
    }
    const std::size_t heldBack = state.heldBack;
    state.lastWritten = now;
    state.heldBack = 0;
    return heldBack;
}

// admit returns nullopt to drop the line, 0 to write it as is, and a count to write it with a
// note.
void logLimited(std::string_view kind, std::string_view text) {
    // Never destroyed: threads that outlive main may still log.
    static auto* const limit = new LogLimit;
    const std::optional<std::size_t> heldBack = limit->admit(kind, LogLimit::Clock::now());
    if (!heldBack) return;
    if (*heldBack == 0) {
        log(text);
        return;
    }
    log(std::string(text) + " (" + std::to_string(*heldBack) + " more like it not logged)");
}

}  // namespace platform
