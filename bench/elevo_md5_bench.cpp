// Speed of elevo's image check, which copies the image into a folder of its
// own while hashing it, against md5sum, which only hashes, on the same 1 GiB
// file. Both run twice, alternately, with the file in the page cache; the
// faster run of each counts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "verify_md5sum.h"

extern char** environ;

namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kBlocks = 1024;  // 1 GiB

struct TempFile {
    std::string path = "/var/tmp/elevo-md5-bench-XXXXXX";
    int fd = mkstemp(path.data());
    ~TempFile() {
        if (fd >= 0) close(fd);
        unlink(path.c_str());
    }
};

bool fill(int fd) {
    std::vector<std::uint64_t> block(kBlock / sizeof(std::uint64_t));
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        for (auto& word : block) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            word = state;
        }
        if (write(fd, block.data(), kBlock) != static_cast<ssize_t>(kBlock)) return false;
    }
    return true;
}

// md5sum's digest of the file; empty when it failed.
std::string md5sum(const std::string& path) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {"md5sum", path.c_str(), nullptr};
    pid_t child = -1;
    const int started =
        posix_spawnp(&child, "md5sum", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    int status = 0;
    if (started != 0 || waitpid(child, &status, 0) < 0 || status != 0) return {};
    return text.substr(0, 32);
}

template <typename Body>
double seconds(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    TempFile file;
    if (file.fd < 0 || !fill(file.fd)) {
        std::fprintf(stderr, "cannot write %s\n", file.path.c_str());
        return 1;
    }
    fsync(file.fd);

    std::string expected;
    int matched = 1;
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < 2; ++round) {
        theirs = std::min(theirs, seconds([&] { expected = md5sum(file.path); }));
        ours = std::min(ours, seconds([&] {
                            // Run as root, whose file this is in root's folder.
                            UserImage image(file.path.c_str(), geteuid());
                            matched &= verify_md5sum(image, "/var/tmp", off_t{2} << 30, expected)
                                           .copy != nullptr;
                        }));
    }
    if (expected.size() != 32 || !matched) {
        std::fprintf(stderr, "the digests differ or md5sum failed\n");
        return 1;
    }
    const double gib = kBlock * kBlocks / double(1 << 30);
    std::printf("verify_md5sum: %.3f s (%.0f MiB/s)\n", ours, gib * 1024 / ours);
    std::printf("md5sum:        %.3f s (%.0f MiB/s)\n", theirs, gib * 1024 / theirs);
    std::printf("speed ratio verify_md5sum / md5sum: %.2f\n", theirs / ours);
    return 0;
}
