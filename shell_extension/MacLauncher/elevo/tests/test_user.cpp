/*
 * Creates a throwaway account for one test case with useradd, deletes it with userdel, and gives
 * it files with lchown. Both commands are retried while another case holds the password database's
 * lock.
 */
#include "test_user.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/loop_image.h"

namespace elevo::testing {
namespace {

// useradd and userdel give up while another of them holds the password
// database's lock: cases that run side by side take turns.
bool runRetrying(const std::string& command) {
    // Up to 100 tries 100 ms apart, about ten seconds in all, before the command counts as failed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (platform::fsevents::testing::run(command)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

TestUser::TestUser(const std::filesystem::path& home) {
    std::random_device random;
    // The process id plus a random number below 100000 keeps names apart across cases run side by
    // side, e.g. elevo-t4321-77.
    name_ = "elevo-t" + std::to_string(getpid()) + "-" + std::to_string(random() % 100000);
    if (!runRetrying("useradd --no-create-home --no-user-group --gid nogroup --shell "
                     "/usr/sbin/nologin --home-dir " +
                     platform::fsevents::testing::quoted(home.string()) + " " + name_)) {
        // An empty name marks failure, so the destructor deletes nothing, and uid_ and gid_ stay
        // 0.
        name_.clear();
        return;
    }
    if (const passwd* entry = getpwnam(name_.c_str())) {
        uid_ = entry->pw_uid;
        gid_ = entry->pw_gid;
    }
}

TestUser::~TestUser() {
    if (!name_.empty()) runRetrying("userdel --force " + name_);
}

void TestUser::own(const std::filesystem::path& path) const {
    // lchown changes a symlink itself, not its target. Any failure aborts the whole test program.
    if (lchown(path.c_str(), uid_, gid_) != 0) std::abort();
}

}  // namespace elevo::testing
