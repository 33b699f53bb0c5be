#pragma once
// A run of the tool against the local HTTPS update service, each case in a
// network of its own, with the image "abc" in place.
#include <memory>
#include <string>

#include "elevo_case.h"
#include "local_http_server.h"

namespace elevo::testing {

inline const std::string kImage = "abc";
inline const std::string kImageDigest = "900150983cd24fb0d6963f7d28e17f72";
inline const std::string kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

// A reply of the service that publishes the digest.
std::string digestReply(const std::string& digest);

// Each case gets a network of its own, so the service's fixed port is free in
// every one of them, and nothing listens there unless the case starts it.
class ElevoUpdate : public ElevoCase {
  protected:
    void SetUp() override;

    static std::unique_ptr<test_support::LocalHttpServer> serve(
        test_support::Reply reply,
        const test_support::TlsIdentity& identity = test_support::trustedIdentity());
};

}  // namespace elevo::testing
