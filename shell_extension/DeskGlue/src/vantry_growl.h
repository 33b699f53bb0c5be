#pragma once
// Desktop notifications through the notification framework found in the
// application's bundle. Posting stays silent until a registration has found
// the framework.
#include "platform/string.h"

namespace deskglue {

class VantryGrowl {
  public:
    VantryGrowl() = delete;

    // Every call runs every step again; one that finds the framework installs
    // a new delegate in place of the earlier one.
    static void registerWithGrowl(const platform::String& applicationName);

    static void notify(const platform::MaybeString& title, const platform::MaybeString& description,
                       const platform::MaybeString& callbackUrl,
                       const platform::String& applicationName);
};

}  // namespace deskglue
