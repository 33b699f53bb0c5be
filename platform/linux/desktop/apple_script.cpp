// There is no AppleScript engine on Linux: every script fails to compile,
// which callers treat like any other failed run.
#include "platform/apple_script.h"

#include "platform/exception.h"

namespace platform {

AppleScript::AppleScript(const MaybeString& source) {
    if (!source) throw Exception("InvalidArgument", "a script needs source text");
    source_ = *source;
}

bool AppleScript::execute() { return false; }

}  // namespace platform
