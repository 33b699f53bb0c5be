/*
 * Hands out the certificate, key and authority file paths that the build passes in as macros.
 */
#include "test_certificates.h"

namespace test_support {

TlsIdentity trustedIdentity() { return {HTTPS_TEST_SERVER_CERT, HTTPS_TEST_SERVER_KEY}; }
TlsIdentity untrustedIdentity() { return {HTTPS_TEST_ROGUE_CERT, HTTPS_TEST_ROGUE_KEY}; }
std::string testAuthorityFile() { return HTTPS_TEST_CA_FILE; }

}  // namespace test_support
