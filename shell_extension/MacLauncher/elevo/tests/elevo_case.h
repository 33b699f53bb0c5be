#pragma once
// One run of the tool as a process, in a folder of its own: its working
// directory, holding the recording stand-ins for the package manager's
// programs, the staging folder, and the home of the case's own user with the
// update image in it. The tool runs as root on that user's behalf, as pkexec
// starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// The argument that stands for the mounted volume's folder in the calls.
inline const std::string kVolume = "<volume>";

// What the package's name was read from: the volume's folder, the MD5 digest
// of the package, the volume's type and mount options ("ext4
// ro,nosuid,nodev,relatime"), and the owner and mode of the folder the volume
// is mounted in, as "0 700".
struct Mount {
    std::string volume;
    std::string packageDigest;
    std::string fileSystem;
    std::string folderAccess;
};

// What the application was started as, as its stand-in saw it: "uid", "gid"
// (real and effective), "groups", "cwd", "session" (its session's id),
// "fds" (its open descriptors), and "env:NAME" for each variable.
using Start = std::map<std::string, std::string>;

struct Outcome {
    int status = -1;
    std::vector<Call> calls;
    std::vector<Mount> mounts;
    std::vector<Start> starts;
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

    // Runs the tool with the arguments (not its own name) and a time limit.
    // With failedForks, every child process it tries to create is refused.
    Outcome run(const std::vector<std::string>& arguments, const char* tool = ELEVO_UNDER_TEST,
                bool failedForks = false) const;

    std::filesystem::path folder_;
    std::unique_ptr<TestUser> user_;
};

// The package manager's steps when the image checks out.
std::vector<Call> installSteps(bool imagePresent = true);

// Checks that one volume was mounted read-only, nosuid and nodev, of that
// type, from a folder of root's own that no one else can reach, and that the
// package on it had that digest.
void expectVolumeMounted(const Outcome& outcome, const std::string& fileSystem,
                         const std::string& packageDigest);

// Checks that nothing was installed and the application was started again,
// once, as the user, in the user's home and a session of its own.
void expectQuitAndReopen(const Outcome& outcome, const TestUser& user,
                         const std::filesystem::path& home);

// Checks the whole of a run that installed nothing: status 0, no output, the
// application quit and opened again, nothing left mounted.
void expectNotInstalled(const Outcome& outcome, const TestUser& user,
                        const std::filesystem::path& home);

}  // namespace elevo::testing
