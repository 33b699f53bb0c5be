#pragma once
// One run of the tool as a process, in a folder of its own: its working
// directory, holding the recording stand-ins for the system programs, the
// staging folder, and the home of the case's own user with the update image
// in it. The tool runs as root on that user's behalf, as pkexec starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_user.h"

namespace elevo::testing {

// One program run: "image present" or "image gone" (the update image's state
// when the program started), then its argument vector, the program's path
// without the program root.
using Call = std::vector<std::string>;

Call withImage(std::vector<std::string> argv);
Call imageGone(std::vector<std::string> argv);

// What was mounted: the path (which stands as kStagedCopy in the calls), the
// MD5 digest of its bytes, and its folder's owner and mode, as "0 700".
struct Mount {
    std::string path;
    std::string digest;
    std::string folderAccess;
};

// The argument that stands for the path of the image's verified copy.
inline const std::string kStagedCopy = "<staged copy>";

struct Outcome {
    int status = -1;
    std::vector<Call> calls;
    std::vector<Mount> mounts;
    std::string output;  // everything the tool and its children wrote
};

class ElevoCase : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The update image, "update image.dmg" in the user's home, the user's.
    std::string imagePath() const;
    void writeImage(const std::string& content) const;
    bool imageExists() const;

    // The user on whose behalf the tool runs, and that user's home.
    const TestUser& user() const { return *user_; }
    std::filesystem::path home() const { return folder_ / "home"; }

    // The folder in which the tool stages its copy of the image.
    std::filesystem::path staging() const { return folder_ / "staging"; }

    // Appends shell lines to the stand-in for a system path; they run in the
    // tool's working directory after the call is recorded.
    void addToProgram(const std::string& systemPath, const std::string& lines) const;

    // Removes the stand-in for a system path such as "/usr/bin/open".
    void removeProgram(const std::string& systemPath) const;

    // Runs the tool with the arguments (not its own name) and a time limit.
    // With failedForks, every child process it tries to create is refused.
    Outcome run(const std::vector<std::string>& arguments, const char* tool = ELEVO_UNDER_TEST,
                bool failedForks = false) const;

    std::filesystem::path folder_;
    std::unique_ptr<TestUser> user_;
};

// Checks that one copy of the image was mounted, of bytes with that digest,
// from a folder of root's own that no one else can reach.
void expectVerifiedCopyMounted(const Outcome& outcome, const std::string& digest);

// The update steps when the image checks out, and when it does not.
std::vector<Call> installSteps(bool imagePresent = true);
std::vector<Call> quitAndReopenSteps();

}  // namespace elevo::testing
