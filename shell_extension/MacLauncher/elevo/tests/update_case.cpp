/*
 * Support for cases that run the update tool. Each case gets its own network namespace with
 * loopback up, and a copy of the standard image owned by the case's user, with its MD5 digest.
 * Cases can rebuild that image as an ext4, ISO 9660 or squashfs volume and start an HTTPS service
 * on the fixed port. loopDeviceAttachedUnder then checks that a run released its loop devices.
 */
#include "update_case.h"

#include <glob.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "evp_md5.h"
#include "support/loop_image.h"

namespace elevo::testing {
namespace fs = std::filesystem;

using platform::fsevents::testing::quoted;

// The digest is inserted as it stands, e.g. abc gives {"digest":"abc"}.
std::string digestReply(const std::string& digest) { return R"({"digest":")" + digest + R"("})"; }

void ElevoUpdate::SetUp() {
    // Checked before the base SetUp, so a run that is not root skips without any setup.
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    ElevoCase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A new network namespace starts with only its loopback, and that is down. It must be brought
    // up before the service can be reached.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    // This socket serves only as the handle for the interface flag ioctls.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strcpy(loopback.ifr_name, "lo");
    ASSERT_EQ(ioctl(probe, SIOCGIFFLAGS, &loopback), 0);
    // Read, modify, write: lo keeps its other flags and only gains IFF_UP.
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    ASSERT_EQ(ioctl(probe, SIOCSIFFLAGS, &loopback), 0);
    close(probe);
    fs::copy_file(ELEVO_STANDARD_IMAGE, imagePath(), fs::copy_options::overwrite_existing);
    user().own(imagePath());
    // Taken from the copy in place, so cases can publish it as the matching digest.
    imageDigest_ = evpMd5OfFile(imagePath());
}

std::string ElevoUpdate::writeVolumeImage(VolumeKind kind, const fs::path& package,
                                          const std::string& label) const {
    const fs::path content = folder_ / "volume";
    // Emptied first, so files from an earlier call in the same case don't enter the new volume.
    fs::remove_all(content);
    fs::create_directory(content);
    fs::copy_file(package, content / "Install Pelloran.deb");
    // The old image is removed, so each tool starts from no file; for ext4, truncate then sizes it
    // at 4 MiB.
    fs::remove(imagePath());
    const std::string image = quoted(imagePath());
    const std::string folder = quoted(content.string());
    std::string command;
    switch (kind) {
        case VolumeKind::ext4:
            command = "truncate -s 4M " + image + " && mkfs.ext4 -q -F -L " + quoted(label) +
                      " -d " + folder + " " + image;
            break;
        case VolumeKind::iso9660:
            // Joliet keeps the label's case and space.
            command = "genisoimage -quiet -J -r -V " + quoted(label) + " -o " + image + " " + folder;
            break;
        case VolumeKind::squashfs:
            // No label is given for this kind. -all-root makes every file inside the volume
            // root's.
            command = "mksquashfs " + folder + " " + image + " -quiet -noappend -all-root";
            break;
    }
    const bool made = platform::fsevents::testing::run(command);
    fs::remove_all(content);
    // Records a non-fatal failure, and the case goes on with an empty digest.
    if (!made) {
        ADD_FAILURE() << "cannot make the image";
        return "";
    }
    // The tools created the file as root, so it is handed back to the case's user.
    user().own(imagePath());
    return evpMd5OfFile(imagePath());
}

std::unique_ptr<test_support::LocalHttpServer> ElevoUpdate::serve(
    test_support::Reply reply, const test_support::TlsIdentity& identity) {
    return std::make_unique<test_support::LocalHttpServer>(std::move(reply), identity,
                                                           ELEVO_SERVICE_PORT);
}

bool loopDeviceAttachedUnder(const fs::path& folder) {
    const auto attached = [&] {
        glob_t found{};
        bool any = false;
        // A nonzero result, such as no loop device at all, counts as nothing attached. found is
        // freed in either case.
        if (glob("/sys/block/loop*/loop/backing_file", 0, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc; ++i) {
                std::ifstream in(found.gl_pathv[i]);
                std::string backing;
                std::getline(in, backing);
                // The trailing slash keeps a sibling such as /tmp/case-10 from matching the folder
                // /tmp/case-1.
                any |= backing.starts_with(folder.string() + "/");
            }
        }
        globfree(&found);
        return any;
    };
    // Up to 100 checks 50 ms apart, about five seconds, while a release finishes. The last check
    // decides.
    for (int i = 0; i < 100 && attached(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return attached();
}

}  // namespace elevo::testing
