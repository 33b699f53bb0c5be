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
#include <sstream>
#include <thread>

namespace elevo::testing {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProgramRoot = ELEVO_PROGRAM_ROOT;
constexpr const char* kImageName = "update image.dmg";

// Appends one tab-separated line per run to calls.log in the working
// directory: the image's state, then $0 and the arguments. A mount also
// appends to mounts.log what was mounted: its path, the MD5 digest of its
// bytes, and the owner and mode of its folder.
constexpr const char* kRecorder = R"script(#!/bin/bash
state="image gone"
[ -e "home/update image.dmg" ] && state="image present"
{ printf '%s' "$state"; printf '\t%s' "$0" "$@"; printf '\n'; } >>calls.log
if [ "$1" = mount ]; then
    digest=$(md5sum <"$2")
    printf '%s\t%s\t%s\n' "$2" "${digest%% *}" "$(stat -c '%u %a' "$(dirname "$2")")" >>mounts.log
fi
)script";

const char* const kSystemPrograms[] = {
    "/usr/bin/hdiutil",
    "/usr/sbin/installer",
    "/usr/bin/open",
    "/System/Library/Filesystems/fusefs.fs/Support/uninstall-macfuse-core.sh",
    "/Library/Filesystems/fusefs.fs/Support/uninstall-macfuse-core.sh",
};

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
        if (fields.size() == 3) mounts.push_back({fields[0], fields[1], fields[2]});
    }
    return mounts;
}

std::vector<Call> parseCalls(const std::string& log, const std::vector<Mount>& mounts) {
    std::vector<Call> calls;
    for (Call call : parseLines(log)) {
        // Strip the program root, so that the path reads as on the target system.
        if (call.size() > 1 && call[1].starts_with(kProgramRoot)) {
            call[1].erase(0, kProgramRoot.size());
        }
        // A mounted copy's name is new in every run.
        for (auto& argument : call) {
            for (const Mount& mount : mounts) {
                if (argument == mount.path) argument = kStagedCopy;
            }
        }
        calls.push_back(call);
    }
    return calls;
}

Call prefixed(const char* state, std::vector<std::string> argv) {
    argv.insert(argv.begin(), state);
    return argv;
}

// Makes vfork (and fork) of this process and its descendants fail with EAGAIN,
// as when the process table is full.
void refuseForks() {
#if defined(__x86_64__)
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 2),
        // Threads (and the sanitizers' own helpers) are still allowed.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VFORK, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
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

void ElevoCase::removeProgram(const std::string& systemPath) const {
    fs::remove(folder_ / "programs" / fs::path(systemPath).relative_path());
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
    char* environment[] = {path, pkexecUid.data(), nullptr};
    const std::string folder = folder_.string();
    const std::string output = (folder_ / "output").string();
    fs::remove(folder_ / "calls.log");
    fs::remove(folder_ / "mounts.log");

    const pid_t child = fork();
    if (child == 0) {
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
    Outcome outcome;
    if (child < 0) return outcome;

    // The slowest path pauses one second; anything near the limit is a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "elevo did not end within 30 s";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.mounts = parseMounts(readFile(folder_ / "mounts.log"));
    outcome.calls = parseCalls(readFile(folder_ / "calls.log"), outcome.mounts);
    outcome.output = readFile(output);
    return outcome;
}

void expectVerifiedCopyMounted(const Outcome& outcome, const std::string& digest) {
    ASSERT_EQ(outcome.mounts.size(), 1u);
    const Mount& mount = outcome.mounts[0];
    EXPECT_EQ(mount.digest, digest);
    EXPECT_EQ(mount.folderAccess, "0 700");
    EXPECT_TRUE(mount.path.starts_with("/proc/self/cwd/staging/elevo-")) << mount.path;
}

std::vector<Call> installSteps(bool imagePresent) {
    const auto state = imagePresent ? withImage : imageGone;
    return {
        state({"/usr/bin/hdiutil", "unmount", "-force", "/Volumes/Pelloran Install"}),
        state({"/usr/bin/hdiutil", "mount", kStagedCopy}),
        state({"/usr/sbin/installer", "-pkg", "/Volumes/Pelloran Install/Install Pelloran.pkg",
               "-target", "LocalSystem"}),
        state({"/usr/bin/hdiutil", "unmount", "-force", "/Volumes/Pelloran Install"}),
    };
}

std::vector<Call> quitAndReopenSteps() {
    return {imageGone({"/usr/bin/open", "/Applications/Pelloran.app"})};
}

}  // namespace elevo::testing
