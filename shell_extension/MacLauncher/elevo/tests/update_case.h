#pragma once
// A run of the tool against the local HTTPS update service, each case in a
// network of its own, with an update image in place: an ext4 volume labelled
// "Pelloran Install" that holds a stand-in package file.
#include <filesystem>
#include <memory>
#include <string>

#include "elevo_case.h"
#include "local_http_server.h"

namespace elevo::testing {

// An image of three bytes, which holds no file system.
inline const std::string kImage = "abc";
inline const std::string kImageDigest = "900150983cd24fb0d6963f7d28e17f72";
inline const std::string kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

// The stand-in package on the standard image (made by make_standard_image.sh);
// the recording dpkg-deb names it.
inline const std::string kStandInPackage = "stand-in package";

// A reply of the service that publishes the digest.
std::string digestReply(const std::string& digest);

enum class VolumeKind { ext4, iso9660, squashfs };

// Each case gets a network of its own, so the service's fixed port is free in
// every one of them, and nothing listens there unless the case starts it.
class ElevoUpdate : public ElevoCase {
  protected:
    void SetUp() override;

    // Makes the update image, the user's: a file system of that kind (with
    // the label, where the kind has one) holding the package file as
    // "Install Pelloran.deb" at its top level. Its MD5 digest.
    std::string writeVolumeImage(VolumeKind kind, const std::filesystem::path& package,
                                 const std::string& label = "Pelloran Install") const;

    // The digest of the standard image.
    const std::string& imageDigest() const { return imageDigest_; }

    static std::unique_ptr<test_support::LocalHttpServer> serve(
        test_support::Reply reply,
        const test_support::TlsIdentity& identity = test_support::trustedIdentity());

  private:
    std::string imageDigest_;
};

// Whether a loop device is still attached to a file under the folder; waits
// a little for the kernel to let go of one that is being released.
bool loopDeviceAttachedUnder(const std::filesystem::path& folder);

}  // namespace elevo::testing
