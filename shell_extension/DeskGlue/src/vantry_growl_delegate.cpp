/*
 * Implements the notifier delegate for one application name. The constructor reads the icon once
 * and keeps the bytes. registration() announces a single notification name as both the full and
 * the default list. notificationClicked fetches the click context as a URL.
 */
#include "vantry_growl_delegate.h"

#include "growl_names.h"
#include "platform/bundle.h"
#include "platform/log.h"
#include "platform/regular_file.h"
#include "platform/url.h"

namespace deskglue {
namespace {

// When a bundle has the identifier, only its icon resource is used, whatever pathForResource
// returns. The fixed path is used only when no such bundle exists; for Foo it is
// Foo.app/Contents/Resources/icon.icns under the applications folder.
std::optional<std::filesystem::path> iconFile(const platform::String& processName) {
    if (const auto bundle = platform::Bundle::withIdentifier(applicationIdentifier(processName))) {
        return bundle->pathForResource("icon", "icns");
    }
    return platform::applicationsFolder() /
           platform::toUtf8(processName + platform::ascii(".app")) / "Contents" / "Resources" /
           "icon.icns";
}

// An application icon is a few megabytes at most.
constexpr std::size_t kMaxIconBytes = 16u << 20;

// Regular files only: a FIFO in the icon's place must not hold registration.
std::optional<std::string> readImage(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    // A missing path gives no icon without touching the file system. Otherwise the read is capped
    // at kMaxIconBytes, 16 << 20 = 16,777,216 bytes.
    return platform::readRegularFile(path->string(), kMaxIconBytes);
}

}  // namespace

// processName_ is declared, and so initialized, before appIcon_. That lets the icon lookup read
// processName_ after the parameter has been moved into it; reordering the members would break
// this.
VantryGrowlDelegate::VantryGrowlDelegate(platform::String processName)
    : processName_(std::move(processName)), appIcon_(readImage(iconFile(processName_))) {}

platform::String VantryGrowlDelegate::applicationBundleId() const {
    return applicationIdentifier(processName_);
}

platform::notifier::Registration VantryGrowlDelegate::registration() const {
    const platform::String notification = notificationName(applicationName());
    return platform::notifier::Registration{
        .ticketVersion = 1,
        .allNotifications = {notification},
        .defaultNotifications = {notification},
        .applicationId = applicationBundleId(),
        .applicationName = applicationName(),
    };
}

void VantryGrowlDelegate::notificationClicked(const platform::MaybeString& clickContext) {
    // An empty URL is treated the same as no URL: it is logged and not fetched.
    if (!clickContext || clickContext->empty()) {
        platform::log("Empty click context, skipping");
        return;
    }
    platform::textAtUrl(*clickContext);
}

}  // namespace deskglue
