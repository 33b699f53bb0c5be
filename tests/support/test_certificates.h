#pragma once
// The certificates that the local test servers present, made at build time.
#include <string>

namespace test_support {

struct TlsIdentity {
    std::string certificateFile;
    std::string keyFile;
};

// Signed by testAuthorityFile(), for 127.0.0.1.
TlsIdentity trustedIdentity();
// Self-signed, for 127.0.0.1: no client trusts it.
TlsIdentity untrustedIdentity();
// The PEM file of the certificate authority behind trustedIdentity().
std::string testAuthorityFile();

}  // namespace test_support
