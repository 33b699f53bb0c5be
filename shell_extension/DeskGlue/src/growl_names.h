#pragma once
// The names that registration and posting build from the application name.
#include "platform/string.h"

namespace deskglue {

// The application name as the names show it; no name shows as "(null)".
inline platform::String applicationNameText(const platform::MaybeString& name) {
    return name ? *name : platform::ascii("(null)");
}

// The application's bundle identifier, also sent to the notification framework.
inline platform::String applicationIdentifier(const platform::String& name) {
    return platform::ascii("com.vantry.") + name;
}

// The one notification that the application registers.
inline platform::String notificationName(const platform::String& name) {
    return name + platform::ascii(" Notification");
}

}  // namespace deskglue
