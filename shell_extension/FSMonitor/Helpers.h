#pragma once
// The two list operations of the pending-event queue. The caller holds the
// queue's lock around each.
#include <utility>

#include "platform/property_list.h"

namespace fsmonitor {

inline void push(platform::Array& list, platform::Value element) {
    list.push_back(std::move(element));
}

// All elements in their order; the list is left empty.
inline platform::Array popAll(platform::Array& list) {
    platform::Array all;
    all.swap(list);
    return all;
}

}  // namespace fsmonitor
