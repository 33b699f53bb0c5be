#include "autoupdate.h"

#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "elevo_exec.h"
#include "invoking_user.h"
#include "platform/string.h"
#include "platform/url_loading.h"
#include "platform/user_processes.h"
#include "settings.h"
#include "update_address.h"
#include "verify_md5sum.h"

namespace {

constexpr const char* kVolume = "/Volumes/Pelloran Install";
constexpr const char* kPackage = "/Volumes/Pelloran Install/Install Pelloran.pkg";
constexpr const char* kApplication = "/Applications/Pelloran.app";
constexpr const char* kProcessName = "Pelloran";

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
    const std::string hdiutil = elevo::systemPath("/usr/bin/hdiutil");
    auto check = canInstall(image, version);
    if (check.result == Verification::Result::stagingFailed) return 1;
    if (auto& verified = check.copy) {
        elevo_exec({hdiutil, "unmount", "-force", kVolume});
        elevo_exec({hdiutil, "mount", verified->path()});
        elevo_exec(
            {elevo::systemPath("/usr/sbin/installer"), "-pkg", kPackage, "-target", "LocalSystem"});
        sleep(1);
        elevo_exec({hdiutil, "unmount", "-force", kVolume});
        verified.reset();
        image.remove();
    } else {
        if (user) platform::terminateUserProcesses(kProcessName, *user);
        image.remove();
        sleep(1);
        elevo_exec({elevo::systemPath("/usr/bin/open"), kApplication});
    }
    return 0;
}
