#pragma once
// Reports clicks to the delegate on a thread of the notifier's own, one at a
// time in the order they came: a click fetches a URL with no time limit of
// its own, and must not hold up the bus thread that heard of it.
#include <memory>

#include "platform/notifier.h"

namespace platform::notifier::detail {

void reportClick(std::shared_ptr<Delegate> delegate, MaybeString clickContext);

}  // namespace platform::notifier::detail
