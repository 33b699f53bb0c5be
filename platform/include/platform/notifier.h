#pragma once
// The desktop notification framework: an application installs a delegate that
// describes it, posts notifications, and hears of a click on one through the
// delegate. Linux has no such framework; the stand-in keeps the delegate,
// records what is posted, and lets a "user" click a posted notification.
// It is a shared library of its own, as the framework is, so that everything
// in the process that uses it meets the same state.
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
    // Runs on the thread that reports the click.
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

PLATFORM_NOTIFIER_EXPORT void notify(Notification notification);

// The model, for the demo and the tests: what was registered and posted, and a
// click on a posted notification.
struct Snapshot {
    bool hasDelegate = false;
    std::optional<Registration> registration;
    String applicationName;
    String applicationId;
    bool hasIcon = false;
    std::vector<Notification> posted;  // in posting order
};
PLATFORM_NOTIFIER_EXPORT Snapshot snapshot();

// Reports a click on the posted notification with this index to the current
// delegate, on the calling thread; false when there is no such notification or
// no delegate.
PLATFORM_NOTIFIER_EXPORT bool click(size_t index);

}  // namespace platform::notifier
