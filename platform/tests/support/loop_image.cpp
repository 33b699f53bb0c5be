/*
 * Builds loop-mounted file-system images for tests by running shell commands. LoopImage creates a
 * sparse image file of a known type, formats it and attaches it to a free loop device. Its mount
 * then mounts that device through ScratchMounts, which remembers each mount point so undoAll can
 * unmount them in reverse order. The destructor unmounts, detaches the device and deletes the
 * image. Without root or for an unknown type no device is attached.
 */
#include "support/loop_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <thread>

namespace platform::fsevents::testing {
namespace {

std::string output(const std::string& command) {
    // popen runs the command through the shell; its standard output is read to the end, and pclose
    // runs when pipe leaves scope.
    std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), &::pclose);
    if (!pipe) return std::string();
    std::string text;
    std::array<char, 256> buffer;
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        text.append(buffer.data(), count);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::string quoted(const std::string& path) {
    std::string text = "'";
    // Each quote becomes '\'' (end the quoting, an escaped quote, start again): it's gives
    // 'it'\''s'.
    for (const char c : path) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

bool run(const std::string& command) {
    // Output is thrown away; true only when the shell reports exit status 0.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void ScratchMounts::undoAll() {
    // Newest first, so a mount made inside another is undone before it; -l detaches even a busy
    // mount.
    for (auto point = mounted_.rbegin(); point != mounted_.rend(); ++point) {
        run("umount -l " + quoted(*point));
    }
    mounted_.clear();
}

bool ScratchMounts::mount(const std::string& arguments, const std::string& point) {
    ::mkdir(point.c_str(), 0755);
    if (!run("mount " + arguments + " " + quoted(point))) return false;
    mounted_.push_back(point);
    return true;
}

bool ScratchMounts::unmount(const std::string& point) {
    // A file-system monitor of another test may hold a directory of the mount
    // open for a moment, while it names an event: the mount is busy until then.
    bool unmounted = false;
    // Up to 50 tries 20 ms apart, about one second in all.
    for (int attempt = 0; attempt < 50 && !unmounted; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        unmounted = run("umount " + quoted(point));
    }
    if (!unmounted) return false;
    // Searching from the back finds the latest record of the point; std::next(known).base() turns
    // the reverse iterator into a forward one naming that same element.
    const auto known = std::find(mounted_.rbegin(), mounted_.rend(), point);
    if (known != mounted_.rend()) mounted_.erase(std::next(known).base());
    return true;
}

LoopImage::LoopImage(const std::string& directory, const std::string& type)
    : type_(type), image_(directory + "/" + type + ".img") {
    // Each at the least size its tools accept; the image files are sparse.
    struct Format {
        const char* type;
        const char* size;
        const char* make;
    };
    static const Format kFormats[] = {{"ext4", "16M", "mkfs.ext4 -q -F "},
                                      {"btrfs", "128M", "mkfs.btrfs -q -f "},
                                      {"xfs", "300M", "mkfs.xfs -q -f "}};
    const auto format = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [&](const Format& f) { return type == f.type; });
    // For a non-root user or an unknown type the constructor stops here, leaving device_ empty.
    if (::geteuid() != 0 || format == std::end(kFormats)) return;
    if (!run("truncate -s " + std::string(format->size) + " " + quoted(image_) + " && " +
             format->make + quoted(image_))) {
        return;
    }
    device_ = output("losetup -f --show " + quoted(image_) + " 2>/dev/null");
    // Anything that does not start with /dev/loop, such as an error message or nothing, leaves no
    // device.
    if (device_.rfind("/dev/loop", 0) != 0) device_.clear();
}

LoopImage::~LoopImage() {
    mounts_.undoAll();
    if (!device_.empty()) run("losetup -d " + quoted(device_));
    ::unlink(image_.c_str());
}

bool LoopImage::mount(const std::string& point, const std::string& options) {
    if (!available()) return false;
    // The options are quoted as a single argument to -o.
    const std::string withOptions = options.empty() ? std::string() : " -o " + quoted(options);
    if (!mounts_.mount("-t " + type_ + withOptions + " " + quoted(device_), point)) return false;
    // The file system's root is searchable by everyone, as a volume's is.
    ::chmod(point.c_str(), 0755);
    return true;
}

}  // namespace platform::fsevents::testing
