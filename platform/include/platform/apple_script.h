#pragma once
// Script runs (AppleScript).
#include "platform/string.h"

namespace platform {

class AppleScript {
  public:
    // Throws platform::Exception when there is no source.
    explicit AppleScript(const MaybeString& source);

    // Compiles and runs the script; whether it ran.
    bool execute();

  private:
    String source_;
};

}  // namespace platform
