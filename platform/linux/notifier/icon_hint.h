#pragma once
// The application's icon as the notification server takes it: the
// "image-data" hint, pixels of at most 128 × 128.
#include <glib.h>

#include <string>

namespace platform::notifier::detail {

// A new floating "(iiibiiay)" value; null when the bytes hold no image that
// gdk-pixbuf can read.
GVariant* iconHint(const std::string& imageBytes);

}  // namespace platform::notifier::detail
