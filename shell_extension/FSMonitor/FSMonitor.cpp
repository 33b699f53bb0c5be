// PelloranFSMonitor: reports every file-system event of the machine as
// "qk_event" batches until "qk_terminate_monitor". Needs root; takes no arguments.
#include <cstdlib>

#include "FolderWatcher.h"
#include "platform/pool.h"
#include "platform/run_loop.h"
#include "platform/string.h"

int main() {
    const char* mountPathText = std::getenv("MISTRANE_MOUNT_PATH");
    const platform::MaybeString mountPath =
        mountPathText ? platform::fromUtf8(mountPathText) : std::nullopt;

    platform::Pool pool;
    // Lives until the process ends; the reader thread ends it.
    static auto* watcher = new fsmonitor::FolderWatcher(mountPath);
    (void)watcher;
    platform::RunLoop::current().run();
    return 0;
}
