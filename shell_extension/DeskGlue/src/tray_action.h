#pragma once
// The call into the server for a chosen status-bar menu item.
#include <jni.h>

namespace deskglue {

// Calls the static executeAction(int) of com.vantry.ui.MacTray with the tag on
// the calling thread, and waits for it to return. A thread that is not
// attached to the virtual machine is attached for the call and detached
// afterwards; a Java exception left pending is printed and cleared.
void callExecuteAction(JavaVM& jvm, jint tag);

}  // namespace deskglue
