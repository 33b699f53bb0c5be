// Test and demo tool: observes one distributed notification and prints each
// one received as a line of JSON on standard output, flushed at once:
//   {"name":"qk_event","userInfo":{"events":[...]}}   ("userInfo":null when none)
// Once it observes, it writes "observing <name>" on standard error. It exits
// with status 0 after --count notifications, or on SIGTERM or SIGINT (its
// endpoint is removed then); status 2 on a wrong command line.
//   observe_notifications NAME [--count N]
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/boundary.h"
#include "platform/notification_center.h"
#include "platform/run_loop.h"
#include "value_json.h"

namespace {

int usage() {
    std::cerr << "usage: observe_notifications NAME [--count N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) return usage();
    long remaining = -1;
    if (argc == 4) {
        if (std::string(argv[2]) != "--count") return usage();
        char* end = nullptr;
        remaining = std::strtol(argv[3], &end, 10);
        if (*end != '\0' || remaining < 1) return usage();
    }
    const auto name = platform::fromUtf8Lenient(argv[1]);
    return platform::guarded("observe_notifications", 1, [&] {
        auto& loop = platform::RunLoop::current();
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGTERM);
        sigaddset(&stopSignals, SIGINT);
        // Blocked before the listener thread starts, so that it inherits the mask
        // and the signals reach the descriptor below.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
        loop.addReader(signalFd, [&loop] { loop.stop(); });

        auto& center = platform::DistributedNotificationCenter::defaultCenter();
        center.addObserver(name, [&](const platform::Notification& notification) {
            nlohmann::json line = {
                {"name", platform::toUtf8(notification.name)},
                {"userInfo", notification.userInfo ? tools::toJson(*notification.userInfo)
                                                   : nlohmann::json(nullptr)}};
            std::cout << line.dump() << std::endl;
            if (remaining > 0 && --remaining == 0) loop.stop();
        });
        std::cerr << "observing " << argv[1] << std::endl;
        loop.run();
        return 0;
    });
}
