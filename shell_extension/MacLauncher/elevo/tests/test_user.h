#pragma once
// A user of the machine made for one test case, with its home where the case
// says, removed from the password database when the case ends, whatever it
// did.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace elevo::testing {

class TestUser {
  public:
    // Adds the user (needs root); uid() is 0 when that failed.
    explicit TestUser(const std::filesystem::path& home);
    ~TestUser();
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    const std::string& name() const { return name_; }

    // Gives the path to the user, as a file the user made would be.
    void own(const std::filesystem::path& path) const;

  private:
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

}  // namespace elevo::testing
