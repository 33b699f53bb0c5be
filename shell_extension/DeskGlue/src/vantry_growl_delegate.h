#pragma once
// Describes the application to the notification framework, and fetches a
// clicked notification's callback URL: that request is how the click reaches
// the server, which chose the URL.
#include <optional>
#include <string>

#include "platform/notifier.h"

namespace deskglue {

class VantryGrowlDelegate final : public platform::notifier::Delegate {
  public:
    // Reads the application's icon: its bundle's resource "icon.icns", or the
    // same file of the application folder when no bundle has its identifier.
    explicit VantryGrowlDelegate(platform::String processName);

    platform::String applicationName() const override { return processName_; }
    const std::optional<std::string>& applicationIcon() const override { return appIcon_; }
    platform::String applicationBundleId() const override;
    platform::notifier::Registration registration() const override;
    // The reply, and any failure, are discarded.
    void notificationClicked(const platform::MaybeString& clickContext) override;

  private:
    platform::String processName_;
    std::optional<std::string> appIcon_;
};

}  // namespace deskglue
