/*
 * Registers the application with a notification framework and posts notifications through it.
 * registerWithGrowl looks up the application's bundle by identifier, falling back to <name>.app in
 * the applications folder. It then loads Growl.framework from that bundle's private frameworks,
 * sets a shared flag and installs a VantryGrowlDelegate. notify reads that flag and posts nothing
 * until some registration has succeeded.
 */
#include "vantry_growl.h"

#include <atomic>
#include <memory>

#include "growl_names.h"
#include "platform/bundle.h"
#include "platform/log.h"
#include "vantry_growl_delegate.h"

namespace deskglue {
namespace {

// Set once a registration has found the framework; never cleared. The server
// may register on one thread while it posts on another.
std::atomic<bool> isInitialized{false};

}  // namespace

void VantryGrowl::registerWithGrowl(const platform::String& applicationName) {
    const platform::String identifier = applicationIdentifier(applicationName);
    platform::log(platform::ascii("Registering Growl with Identifier: ") + identifier);
    auto bundle = platform::Bundle::withIdentifier(identifier);
    if (!bundle) {
        platform::log(platform::ascii("Can't find ") + applicationName +
                      platform::ascii(" by identifier"));
        // This is the fallback location: an application named Foo is looked for as Foo.app
        // directly under applicationsFolder().
        bundle =
            platform::Bundle::atPath(platform::applicationsFolder() /
                                     platform::toUtf8(applicationName + platform::ascii(".app")));
    }
    if (!bundle) {
        platform::log("Bundle not found, not using growl");
        return;
    }
    const auto framework =
        platform::Bundle::atPath(bundle->privateFrameworksPath() / "Growl.framework");
    if (!framework || !framework->load()) {
        platform::log("Cannot find growl.framework");
        return;
    }
    // The flag is set before the delegate is installed. A failed later registration returns before
    // reaching this line, so it leaves the flag true.
    isInitialized = true;
    platform::notifier::setDelegate(std::make_shared<VantryGrowlDelegate>(applicationName));
}

void VantryGrowl::notify(const platform::MaybeString& title,
                         const platform::MaybeString& description,
                         const platform::MaybeString& callbackUrl,
                         const platform::String& applicationName) {
    // Before any successful registration, a notification is dropped without a log line.
    if (!isInitialized) return;
    // Every notification carries the one name that notificationName gives for the application, the
    // same name the delegate registers as its only and default notification. The callback URL
    // travels as click context and comes back through notificationClicked.
    platform::notifier::notify(platform::notifier::Notification{
        .title = title,
        .description = description,
        .name = notificationName(applicationName),
        .iconData = std::nullopt,
        .priority = 0,
        .sticky = false,
        .clickContext = callbackUrl,
    });
}

}  // namespace deskglue
