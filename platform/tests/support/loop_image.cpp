#include "support/loop_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace platform::fsevents::testing {
namespace {

std::string output(const std::string& command) {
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
    for (const char c : path) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

LoopImage::LoopImage(const std::string& directory) : image_(directory + "/ext4.img") {
    if (::geteuid() != 0) return;
    if (!run("truncate -s 16M " + quoted(image_) + " && mkfs.ext4 -q -F " + quoted(image_))) {
        return;
    }
    device_ = output("losetup -f --show " + quoted(image_) + " 2>/dev/null");
    if (device_.rfind("/dev/loop", 0) != 0) device_.clear();
}

LoopImage::~LoopImage() {
    // Latest first; lazily, so that nothing left open keeps a mount alive.
    for (auto point = mounted_.rbegin(); point != mounted_.rend(); ++point) {
        run("umount -l " + quoted(*point));
    }
    if (!device_.empty()) run("losetup -d " + quoted(device_));
    ::unlink(image_.c_str());
}

bool LoopImage::mount(const std::string& point) {
    if (!available()) return false;
    ::mkdir(point.c_str(), 0755);
    if (!run("mount -t ext4 " + quoted(device_) + " " + quoted(point))) return false;
    // The file system's root is searchable by everyone, as a volume's is.
    ::chmod(point.c_str(), 0755);
    mounted_.push_back(point);
    return true;
}

bool LoopImage::unmount(const std::string& point) {
    if (!run("umount " + quoted(point))) return false;
    const auto known = std::find(mounted_.begin(), mounted_.end(), point);
    if (known != mounted_.end()) mounted_.erase(known);
    return true;
}

}  // namespace platform::fsevents::testing
