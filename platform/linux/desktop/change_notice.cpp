// Linux file managers watch their folders themselves: the notice has nothing
// to tell them.
#include "platform/workspace.h"

namespace platform::workspace {

void noteFileSystemChanged(const String&) {}

}  // namespace platform::workspace
