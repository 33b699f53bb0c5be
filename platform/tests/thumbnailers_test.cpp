// Thumbnailers run as processes: found through the data folders that the
// environment names, given their arguments without a shell, and stopped when
// they hang or eat memory. Each test's thumbnailers live in its own folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/thumbnail.h"
#include "scratch_folder.h"
#include "thumbnailers/registry.h"
#include "thumbnailers/thumbnail.h"

namespace platform::thumbnailers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A process that is gone or only waits to be reaped.
bool ended(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
}

class Thumbnailers : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(system_ / "thumbnailers");
        fs::create_directories(user_ / "thumbnailers");
        setenv("XDG_DATA_DIRS", system_.c_str(), 1);
        setenv("XDG_DATA_HOME", user_.c_str(), 1);
        std::ofstream(notes_) << "no picture in here\n";
        Bitmap picture{200, 100, std::vector<std::uint8_t>(200 * 100 * 4, 255)};
        ASSERT_TRUE(writePng(picture, fromUtf8Lenient(picture_.string())));
    }

    // An executable script in the scratch folder.
    fs::path script(const std::string& name, const std::string& text) {
        const fs::path path = folder_ / name;
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    // A thumbnailer entry for plain text files (or the MIME type given).
    void install(const fs::path& data, const std::string& name, const std::string& exec,
                 const std::string& tryExec = "", const std::string& mimeType = "text/plain") {
        std::ofstream entry(data / "thumbnailers" / (name + ".thumbnailer"));
        entry << "[Thumbnailer Entry]\n";
        if (!tryExec.empty()) entry << "TryExec=" << tryExec << "\n";
        entry << "Exec=" << exec << "\nMimeType=" << mimeType << ";\n";
    }

    // A generous time limit: the tests must not depend on a quiet machine.
    // These tests run the thumbnailer under the limits alone, as where
    // bubblewrap cannot run, so that it can leave records in the scratch folder.
    std::optional<Bitmap> thumbnail(const fs::path& source,
                                   Limits limits = {std::chrono::seconds(60),
                                                    kDefaultLimits.addressSpace, nullptr}) {
        return makeThumbnail(source.string(), 64, 64, limits);
    }

    ScratchFolder folder_{"thumbnailers"};
    const fs::path system_ = folder_ / "system";
    const fs::path user_ = folder_ / "user";
    const fs::path notes_ = folder_ / "notes.txt";
    const fs::path picture_ = folder_ / "picture.png";
};

TEST_F(Thumbnailers, FoldersComeFromTheEnvironment) {
    setenv("XDG_DATA_DIRS", "/a:relative::/b/", 1);
    setenv("XDG_DATA_HOME", "/home/x/data", 1);
    EXPECT_EQ(entryFolders(), (std::vector<std::string>{"/home/x/data/thumbnailers",
                                                        "/a/thumbnailers", "/b//thumbnailers"}));
    unsetenv("XDG_DATA_DIRS");
    setenv("HOME", "/home/y", 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(entryFolders(),
              (std::vector<std::string>{"/home/y/.local/share/thumbnailers",
                                        "/usr/local/share//thumbnailers", "/usr/share//thumbnailers"}));
}

TEST_F(Thumbnailers, TheUsersEntryHidesTheSystemsAndMissingProgramsAreSkipped) {
    install(user_, "a", "/no/such/program %o");
    install(user_, "b", "/bin/true %o", "/no/such/program");
    install(user_, "c", "/bin/cat %o");
    install(system_, "c", "/bin/ls %o");
    const auto found = thumbnailerFor("text/plain");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->program, "/bin/cat");
    EXPECT_FALSE(thumbnailerFor("image/x-no-such-type"));
}

TEST_F(Thumbnailers, ArgumentsReachTheProgramWordForWordAndTheOutputIsFitted) {
    const fs::path record = folder_ / "arguments";
    const fs::path copier = script("copier", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                                 record.string() + "'\ncp '" + picture_.string() +
                                                 "' \"$4\"\n");
    install(system_, "copier", copier.string() + " %i %u %s %o");
    const fs::path source = folder_ / "it's a $(touch pwned) file.txt";
    std::ofstream(source) << "text\n";

    const auto image = thumbnail(source);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 32);
    std::istringstream lines(slurp(record));
    std::string path, uri, size, output;
    std::getline(lines, path);
    std::getline(lines, uri);
    std::getline(lines, size);
    std::getline(lines, output);
    EXPECT_EQ(path, source.string());
    EXPECT_EQ(uri, "file://" + folder_.path().string() + "/it's%20a%20$(touch%20pwned)%20file.txt");
    EXPECT_EQ(size, "64");
    EXPECT_TRUE(output.ends_with("/thumbnail.png")) << output;
    EXPECT_FALSE(fs::exists(output)) << "the output folder is removed";
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
}

TEST_F(Thumbnailers, OutputThatIsNoPngOrNoFileGivesNoThumbnail) {
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"fails", "exit 3\n"},
        {"writes nothing", "exit 0\n"},
        {"writes text", "echo hello > \"$1\"\n"},
        {"writes half a PNG", "head -c 60 '" + picture_.string() + "' > \"$1\"\n"},
        {"links to a PNG", "ln -s '" + picture_.string() + "' \"$1\"\n"},
        {"makes a FIFO", "mkfifo \"$1\"\n"},
    };
    for (const auto& c : cases) {
        install(system_, "case", script("case", std::string("#!/bin/sh\n") + c.body).string() + " %o");
        EXPECT_FALSE(thumbnail(notes_)) << c.name;
    }
}

TEST_F(Thumbnailers, AThumbnailerThatHangsIsKilledWithEverythingItStarted) {
    const fs::path pidFile = folder_ / "sleeper";
    install(system_, "hang",
            script("hang", "#!/bin/sh\nsleep 300 &\necho $! > \"$1\"\nwait\n").string() + " '" +
                pidFile.string() + "' %o");
    // A busy machine may not run the script as far as its sleeper within a
    // short limit: the limit grows until it has.
    std::string pid;
    for (auto limit = 300ms; pid.empty() && limit < 60s; limit *= 2) {
        EXPECT_FALSE(thumbnail(notes_, Limits{limit, kDefaultLimits.addressSpace, nullptr}));
        pid = slurp(pidFile);
    }
    ASSERT_FALSE(pid.empty());
    const pid_t sleeper = std::stoi(pid);
    // Reparented to init, which reaps it in its own time.
    for (int tries = 0; tries < 500 && !ended(sleeper); ++tries) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended(sleeper));
}

TEST_F(Thumbnailers, AThumbnailerThatEatsMemoryIsStopped) {
    // Asks for the memory, then hands back the picture.
    const fs::path greedy = script(
        "greedy", "#!/usr/bin/python3\nimport shutil, sys\nhoard = bytearray(int(sys.argv[1]))\n"
                  "shutil.copyfile(sys.argv[2], sys.argv[3])\n");
    const struct {
        const char* bytes;
        bool made;
    } cases[] = {{"16000000", true}, {"4000000000", false}};
    for (const auto& c : cases) {
        install(system_, "greedy",
                greedy.string() + " " + c.bytes + " '" + picture_.string() + "' %o");
        EXPECT_EQ(thumbnail(notes_).has_value(), c.made) << c.bytes;
    }
}

// Whether bubblewrap can make its namespaces on this machine.
bool bubblewrapRunsHere() {
    return std::system("/usr/bin/bwrap --ro-bind / / --unshare-all /bin/true 2>/dev/null") == 0;
}

// Processes whose command line holds the text.
int processesWith(const std::string& text) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string line = slurp(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos) ++count;
    }
    return count;
}

class ConfinedThumbnailers : public Thumbnailers {
  protected:
    void SetUp() override {
        Thumbnailers::SetUp();
        if (!bubblewrapRunsHere()) GTEST_SKIP() << "bubblewrap cannot run on this machine";
    }

    std::optional<Bitmap> confinedThumbnail(const fs::path& source) {
        return makeThumbnail(source.string(), 64, 64, {60s, kDefaultLimits.addressSpace});
    }
};

TEST_F(ConfinedThumbnailers, SeeOnlyTheSystemTheirInputAndTheirOutputFolder) {
    // Makes the thumbnail only when it sees nothing else of the user's and
    // has no network but loopback; what it writes beside its input stays in
    // the sandbox.
    install(system_, "nosy",
            script("nosy", "#!/bin/sh\n"
                           "[ -e \"$3\" ] && exit 1\n"
                           "touch \"$(dirname \"$1\")/written\" 2>/dev/null\n"
                           "[ \"$(grep -c : /proc/net/dev)\" -le 1 ] || exit 1\n"
                           "cp \"$1\" \"$2\"\n")
                    .string() +
                " %i %o '" + notes_.string() + "'",
            "", "application/octet-stream");
    const auto image = confinedThumbnail(picture_);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64);
    EXPECT_FALSE(fs::exists(folder_ / "written"));
}

TEST_F(ConfinedThumbnailers, NothingThatOneStartsOutlivesIt) {
    // A sleeper in a session of its own, out of the thumbnailer's process group.
    const std::string marker = "3000." + std::to_string(getpid());
    install(system_, "escaper",
            script("escaper", "#!/bin/sh\nsetsid sleep " + marker + " &\nsleep 0.2\ncp \"$1\" \"$2\"\n")
                    .string() + " %i %o",
            "", "application/octet-stream");
    EXPECT_TRUE(confinedThumbnail(picture_));
    for (int tries = 0; tries < 500 && processesWith("sleep " + marker) > 0; ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(processesWith("sleep " + marker), 0);
}

TEST_F(Thumbnailers, WhereBubblewrapCannotRunTheLimitsAloneHoldAndThatIsLoggedOnce) {
    install(system_, "copier", script("copier", "#!/bin/sh\ncp \"$1\" \"$2\"\n").string() + " %i %o",
            "", "application/octet-stream");
    const Limits without{60s, kDefaultLimits.addressSpace, "/no/such/bwrap"};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(makeThumbnail(picture_.string(), 64, 64, without));
    EXPECT_TRUE(makeThumbnail(picture_.string(), 64, 64, without));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("Bubblewrap (/no/such/bwrap) cannot run here"), std::string::npos) << log;
}

}  // namespace
}  // namespace platform::thumbnailers
