#pragma once
// The desktop notification framework: an application installs a delegate that
// describes it, posts notifications, and hears of a click on one through the
// delegate. On Linux the desktop's notification server shows them
// (org.freedesktop.Notifications on the session bus): every notification gets
// a default action, whose invocation is the click, with or without a click
// context. It is a
// shared library of its own, as the framework is, so that everything in the
// process that uses it meets the same state.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/string.h"

#define PLATFORM_NOTIFIER_EXPORT __attribute__((visibility("default")))

namespace platform::notifier {

// What an application registers: its notifications and which of them are on
// by default.
struct Registration {
    int ticketVersion = 0;
    std::vector<String> allNotifications;
    std::vector<String> defaultNotifications;
    String applicationId;
    String applicationName;
};

class PLATFORM_NOTIFIER_EXPORT Delegate {
  public:
    virtual ~Delegate();
    virtual String applicationName() const = 0;
    // The icon file's bytes, or none.
    virtual const std::optional<std::string>& applicationIcon() const = 0;
    virtual String applicationBundleId() const = 0;
    virtual Registration registration() const = 0;
    // Runs on the notifier's own thread, one click at a time.
    virtual void notificationClicked(const MaybeString& clickContext) = 0;
};

struct Notification {
    MaybeString title;
    MaybeString description;
    String name;
    std::optional<std::string> iconData;
    int priority = 0;
    bool sticky = false;
    MaybeString clickContext;
};

// Installs the delegate in place of any earlier one and takes the
// application's registration from it.
PLATFORM_NOTIFIER_EXPORT void setDelegate(std::shared_ptr<Delegate> delegate);

// Shows the notification; nothing when there is no delegate, no session bus or
// no notification server (said once in the log).
PLATFORM_NOTIFIER_EXPORT void notify(Notification notification);

// For inspection: what the delegate registered, and how many shown
// notifications are still open (a closed one is forgotten).
struct Snapshot {
    bool hasDelegate = false;
    std::optional<Registration> registration;
    String applicationName;
    String applicationId;
    bool hasIcon = false;
    size_t openNotifications = 0;
};
PLATFORM_NOTIFIER_EXPORT Snapshot snapshot();

}  // namespace platform::notifier
