#include "Helpers.h"

#include <utility>

#include "EventNames.h"
#include "platform/string.h"

namespace fsmonitor {

void EventQueue::push(const platform::Dictionary& event) {
    if (overflowed_) return;
    events_.append(event);
    if (events_.heldBytes() <= heldBound_ && events_.encodedBytes() <= encodedBound_) return;
    events_ = platform::DictionaryList();
    events_.append({{platform::ascii("type"), platform::Value(platform::ascii(kScanEventName))}});
    overflowed_ = true;
}

platform::DictionaryList EventQueue::popAll() {
    overflowed_ = false;
    return std::exchange(events_, platform::DictionaryList());
}

}  // namespace fsmonitor
