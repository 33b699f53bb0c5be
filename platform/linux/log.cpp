#include "platform/log.h"

#include <errno.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace platform {

void log(std::string_view text) {
    const std::string line(text);
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // One fprintf per line so that lines of concurrent threads do not interleave.
    std::fprintf(stderr, "%s.%03ld %s[%d] %s\n", stamp, static_cast<long>(now.tv_usec / 1000),
                 program_invocation_short_name, static_cast<int>(getpid()), line.c_str());
    syslog(LOG_NOTICE, "%s", line.c_str());
}

void log(std::u16string_view text) { log(toUtf8(text)); }

}  // namespace platform
