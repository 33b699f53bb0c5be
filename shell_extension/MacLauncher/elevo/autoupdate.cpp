#include "autoupdate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "elevo_exec.h"
#include "invoking_user.h"
#include "platform/disk_image.h"
#include "platform/package_manager.h"
#include "platform/string.h"
#include "platform/url_loading.h"
#include "platform/user_launch.h"
#include "platform/user_processes.h"
#include "settings.h"
#include "update_address.h"
#include "verify_md5sum.h"

namespace {

// The image's volume, and the package at its top level.
constexpr const char* kVolumeName = "Pelloran Install";
constexpr const char* kPackageFile = "Install Pelloran.deb";
constexpr const char* kProcessName = "Pelloran";
// A package name and a newline.
constexpr std::size_t kPackageNameOutputLimit = 256;

std::optional<platform::UrlReply> askUpdateService(const char* version) {
    if (elevo::kUpdateBaseAddress.empty()) return std::nullopt;
    auto address = updateAddress(elevo::kUpdateBaseAddress, version);
    if (!address) return std::nullopt;
    platform::UrlRequest request;
    request.url = std::move(*address);
    request.certificateAuthorityFile = elevo::kCertificateAuthorityFile;
    return platform::loadUrl(request);
}

// The string under "digest" in the reply's JSON object; the HTTP status does
// not matter.
std::optional<std::string> publishedDigest(const std::string& body) {
    const auto document = nlohmann::json::parse(body, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto digest = document.find("digest");
    if (digest == document.end() || !digest->is_string()) return std::nullopt;
    return digest->get<std::string>();
}

// Installs the package at the volume's top level when it is the product's
// own. The volume is read-only and in the tool's own mount namespace, so the
// file whose name is read is the one installed.
void installFromVolume(const std::string& volume) {
    const std::string package = volume + "/" + kPackageFile;
    // A regular file of the image's own, not a link out of it.
    struct stat status {};
    if (lstat(package.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    const auto output = elevo_read(elevo::systemCommand(platform::packageNameCommand(package)),
                                   kPackageNameOutputLimit);
    const auto name = output ? platform::packageNameFromOutput(*output) : std::nullopt;
    if (name != elevo::kPackageName) return;
    elevo_exec(elevo::systemCommand(platform::packageInstallCommand(package)),
               platform::packageManagerEnvironment());
}

}  // namespace

Verification canInstall(UserImage& image, const char* version) {
    if (!version) return {};
    try {
        const auto reply = askUpdateService(version);
        if (!reply || !platform::fromUtf8(reply->body)) return {};
        // The image is hashed even when the reply carries no digest.
        return verify_md5sum(image, std::string(elevo::kStagingFolder), elevo::kImageSizeLimit,
                             publishedDigest(reply->body));
    } catch (...) {
        return {};
    }
}

int autoupdate(const char* imagePath, const char* version) {
    const auto user = invokingUser(getuid(), getenv("PKEXEC_UID"));
    // The user can write the image and its folder: the image is opened once,
    // here, and everything after the check uses root's own copy of the bytes
    // that were verified.
    UserImage image(imagePath, user);
    auto check = canInstall(image, version);
    if (check.result == Verification::Result::stagingFailed) return 1;
    if (auto& verified = check.copy) {
        // A volume of an earlier run went away with that run's mount
        // namespace: there is nothing to unmount first.
        auto volume = platform::MountedImage::mount(verified->file(), kVolumeName,
                                                    verified->folder() + "/" + kVolumeName);
        if (volume) installFromVolume(volume->root());
        sleep(1);
        volume.reset();
        verified.reset();
        image.remove();
    } else {
        if (user) platform::terminateUserProcesses(kProcessName, *user);
        image.remove();
        sleep(1);
        if (user && platform::launchAsUser(std::string(elevo::kApplication), *user) ==
                        platform::UserLaunch::noChildProcess) {
            std::exit(1);
        }
    }
    return 0;
}
