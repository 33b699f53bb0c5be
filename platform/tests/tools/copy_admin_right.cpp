// Asks for the administrator right to start /bin/true, as the user it runs
// as, and says whether it was granted: "granted" (status 0) or "refused" (status 1).
#include <cstdio>

#include "platform/authorization.h"

int main() {
    char* noArguments[] = {nullptr};
    const auto authorization = platform::Authorization::create();
    const bool granted =
        authorization && authorization->copyRight(platform::kAdminRight, "/bin/true", noArguments);
    std::puts(granted ? "granted" : "refused");
    return granted ? 0 : 1;
}
