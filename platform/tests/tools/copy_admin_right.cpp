// Asks for the administrator right as the user it runs as, and says whether
// it was granted: "granted" (status 0) or "refused" (status 1).
#include <cstdio>

#include "platform/authorization.h"

int main() {
    const auto authorization = platform::Authorization::create();
    const bool granted = authorization && authorization->copyRight(platform::kAdminRight);
    std::puts(granted ? "granted" : "refused");
    return granted ? 0 : 1;
}
