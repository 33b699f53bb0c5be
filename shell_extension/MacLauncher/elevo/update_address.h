#pragma once
#include <string>
#include <string_view>

// The update web service's address for the digest of a release. The version
// is percent-escaped, so that the service's "version" parameter decodes to
// exactly the given bytes, whatever they hold ("&", "#", spaces, non-ASCII).
std::string updateAddress(std::string_view baseAddress, std::string_view version);
