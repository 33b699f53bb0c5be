#include "elevo_case.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace elevo::testing {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProgramRoot = ELEVO_PROGRAM_ROOT;
constexpr const char* kImageName = "update image.dmg";

// Appends one tab-separated line per run to calls.log in the working
// directory: the image's state, then $0 and the arguments. Reading a
// package's name also appends to mounts.log where the package lies (see
// Mount), and prints the name in the file package-name.
constexpr const char* kRecorder = R"script(#!/bin/bash
state="image gone"
[ -e "home/update image.dmg" ] && state="image present"
{ printf '%s' "$state"; printf '\t%s' "$0" "$@"; printf '\n'; } >>calls.log
if [ "${0##*/}" = dpkg-deb ]; then
    volume=$(dirname "$3")
    digest=$(md5sum <"$3")
    printf '%s\t%s\t%s\t%s\n' "$volume" "${digest%% *}" \
        "$(findmnt -n -o FSTYPE,OPTIONS -T "$volume" | tr -s " ")" \
        "$(stat -c '%u %a' "$(dirname "$volume")")" >>mounts.log
    cat package-name
fi
)script";

const char* const kSystemPrograms[] = {"/usr/bin/apt-get", "/usr/bin/dpkg-deb"};

// A mounted volume's folder, new in every run.
const std::regex kVolumePath("^/proc/self/cwd/staging/elevo-[A-Za-z0-9]{6}/Pelloran Install");

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::vector<std::string>> parseLines(const std::string& log) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);) {
        std::vector<std::string> fields;
        std::istringstream fieldText(line);
        for (std::string field; std::getline(fieldText, field, '\t');) fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

std::vector<Mount> parseMounts(const std::string& log) {
    std::vector<Mount> mounts;
    for (const auto& fields : parseLines(log)) {
        if (fields.size() == 4) mounts.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
    return mounts;
}

std::vector<Call> parseCalls(const std::string& log) {
    std::vector<Call> calls;
    for (Call call : parseLines(log)) {
        // Strip the program root, so that the path reads as on the target system.
        if (call.size() > 1 && call[1].starts_with(kProgramRoot)) {
            call[1].erase(0, kProgramRoot.size());
        }
        for (auto& argument : call) argument = std::regex_replace(argument, kVolumePath, kVolume);
        calls.push_back(call);
    }
    return calls;
}

std::vector<Start> parseStarts(const std::string& log) {
    std::vector<Start> starts(1);
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);) {
        if (line == "--") {
            starts.emplace_back();
            continue;
        }
        const auto equals = line.find('=', line.starts_with("env:") ? 4 : 0);
        if (equals != std::string::npos) starts.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
    starts.pop_back();
    return starts;
}

Call prefixed(const char* state, std::vector<std::string> argv) {
    argv.insert(argv.begin(), state);
    return argv;
}

// Makes every new process (vfork, fork, a clone that is no thread) of this
// process and its descendants fail with EAGAIN, as when the process table is
// full.
void refuseForks() {
#if defined(__x86_64__)
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 7, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 6, 0),
        // clone3's flags lie behind a pointer: "not there" sends the C library
        // back to clone, whose flags can be read.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 6, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        // A clone that shares the memory without vfork's wait is a thread (or
        // a sanitizer's helper): still allowed. A new process is refused.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VFORK, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
#endif
}

}  // namespace

Call withImage(std::vector<std::string> argv) { return prefixed("image present", std::move(argv)); }
Call imageGone(std::vector<std::string> argv) { return prefixed("image gone", std::move(argv)); }

void ElevoCase::SetUp() {
    if (geteuid() != 0) GTEST_SKIP() << "the tool runs as root on behalf of a user of its own";
    std::string pattern = (fs::temp_directory_path() / "elevo-case-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // The user reaches its home through the case's folder.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(home());
    fs::permissions(home(), fs::perms::owner_all);
    fs::create_directory(staging());
    fs::permissions(staging(), fs::perms::owner_all);
    user_ = std::make_unique<TestUser>(home());
    ASSERT_NE(user_->uid(), 0u) << "no test user";
    user_->own(home());
    // The recording dpkg-deb names the product's package unless told otherwise.
    std::ofstream(folder_ / "package-name") << ELEVO_TEST_PACKAGE << "\n";
    for (const char* program : kSystemPrograms) {
        const fs::path path = folder_ / "programs" / fs::path(program).relative_path();
        fs::create_directories(path.parent_path());
        std::ofstream(path) << kRecorder;
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
}

void ElevoCase::TearDown() {
    // Every run removes its copy of the image and the copy's folder.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(staging(), ignored)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("elevo-")) << entry.path();
    }
    fs::remove_all(folder_, ignored);
    user_.reset();
}

std::string ElevoCase::imagePath() const { return (home() / kImageName).string(); }

void ElevoCase::writeImage(const std::string& content) const {
    std::ofstream(imagePath(), std::ios::binary) << content;
    user_->own(imagePath());
}

bool ElevoCase::imageExists() const { return fs::exists(imagePath()); }

void ElevoCase::addToProgram(const std::string& systemPath, const std::string& lines) const {
    std::ofstream(folder_ / "programs" / fs::path(systemPath).relative_path(), std::ios::app)
        << lines;
}

Outcome ElevoCase::run(const std::vector<std::string>& arguments, const char* tool,
                       bool failedForks) const {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    std::string pkexecUid = "PKEXEC_UID=" + std::to_string(user_->uid());
    // What pkexec keeps of a desktop session's environment.
    char display[] = "DISPLAY=:42";
    char* environment[] = {path, pkexecUid.data(), display, nullptr};
    const std::string folder = folder_.string();
    const std::string output = (folder_ / "output").string();
    fs::remove(folder_ / "calls.log");
    fs::remove(folder_ / "mounts.log");
    fs::remove(home() / "started.log");

    // The tool runs under a reaper of its own, in a process group of its own:
    // what the tool leaves running (the application it starts again, which
    // is no child of its) is waited for before the run counts as ended.
    const pid_t reaper = fork();
    if (reaper == 0) {
        setpgid(0, 0);
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        const pid_t tool = fork();
        if (tool == 0) {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            if (failedForks) refuseForks();
            execve(argvPointers[0], argvPointers.data(), environment);
            _exit(126);
        }
        int toolStatus = 0;
        if (tool < 0 || waitpid(tool, &toolStatus, 0) != tool) _exit(126);
        while (wait(nullptr) > 0 || errno == EINTR) {
        }
        _exit(WIFEXITED(toolStatus) ? WEXITSTATUS(toolStatus) : 128 + WTERMSIG(toolStatus));
    }
    Outcome outcome;
    if (reaper < 0) return outcome;

    // The slowest path installs a package; anything near the limit is a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    while (waitpid(reaper, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-reaper, SIGKILL);
            waitpid(reaper, &status, 0);
            ADD_FAILURE() << "elevo did not end within 90 s";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.mounts = parseMounts(readFile(folder_ / "mounts.log"));
    outcome.calls = parseCalls(readFile(folder_ / "calls.log"));
    outcome.starts = parseStarts(readFile(home() / "started.log"));
    outcome.output = readFile(output);
    return outcome;
}

std::vector<Call> installSteps(bool imagePresent) {
    const auto state = imagePresent ? withImage : imageGone;
    const std::string package = kVolume + "/Install Pelloran.deb";
    return {
        state({"/usr/bin/dpkg-deb", "--field", "--", package, "Package"}),
        state({"/usr/bin/apt-get", "install", "--reinstall", "--yes", "--quiet", "-o",
               "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold", "-o",
               "DPkg::Lock::Timeout=300", package}),
    };
}

void expectVolumeMounted(const Outcome& outcome, const std::string& fileSystem,
                         const std::string& packageDigest) {
    ASSERT_EQ(outcome.mounts.size(), 1u);
    const Mount& mount = outcome.mounts[0];
    EXPECT_TRUE(std::regex_search(mount.volume, kVolumePath)) << mount.volume;
    EXPECT_EQ(mount.packageDigest, packageDigest);
    const auto space = mount.fileSystem.find(' ');
    EXPECT_EQ(mount.fileSystem.substr(0, space), fileSystem);
    const std::string options = "," + mount.fileSystem.substr(space + 1) + ",";
    for (const char* option : {",ro,", ",nosuid,", ",nodev,"}) {
        EXPECT_NE(options.find(option), std::string::npos) << mount.fileSystem;
    }
    EXPECT_EQ(mount.folderAccess, "0 700");
}

void expectQuitAndReopen(const Outcome& outcome, const TestUser& user, const fs::path& home) {
    EXPECT_TRUE(outcome.calls.empty());
    ASSERT_EQ(outcome.starts.size(), 1u);
    Start start = outcome.starts[0];
    const std::string uid = std::to_string(user.uid());
    const std::string gid = std::to_string(user.gid());
    EXPECT_EQ(start["uid"], uid + " " + uid);
    EXPECT_EQ(start["gid"], gid + " " + gid);
    EXPECT_EQ(start["groups"], gid);
    EXPECT_EQ(start["cwd"], home.string());
    EXPECT_NE(start["session"], std::to_string(getsid(0)));
    EXPECT_EQ(start["fds"], "0 1 2");
    EXPECT_EQ(start["env:HOME"], home.string());
    EXPECT_EQ(start["env:USER"], user.name());
    EXPECT_EQ(start["env:LOGNAME"], user.name());
    EXPECT_EQ(start["env:DISPLAY"], ":42");
    EXPECT_EQ(start.count("env:PKEXEC_UID"), 0u);
}

void expectNotInstalled(const Outcome& outcome, const TestUser& user, const fs::path& home) {
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    expectQuitAndReopen(outcome, user, home);
    EXPECT_TRUE(outcome.mounts.empty());
}

}  // namespace elevo::testing
