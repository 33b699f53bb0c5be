#include "update_case.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace elevo::testing {

std::string digestReply(const std::string& digest) { return R"({"digest":")" + digest + R"("})"; }

void ElevoUpdate::SetUp() {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    ElevoCase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    ASSERT_EQ(ioctl(probe, SIOCGIFFLAGS, &loopback), 0);
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    ASSERT_EQ(ioctl(probe, SIOCSIFFLAGS, &loopback), 0);
    close(probe);
    writeImage(kImage);
}

std::unique_ptr<test_support::LocalHttpServer> ElevoUpdate::serve(
    test_support::Reply reply, const test_support::TlsIdentity& identity) {
    return std::make_unique<test_support::LocalHttpServer>(std::move(reply), identity,
                                                           ELEVO_SERVICE_PORT);
}

}  // namespace elevo::testing
