#pragma once
#include <optional>
#include <string>
#include <string_view>

// The update web service's address for the digest of a release: the version
// is inserted as it stands, so a "&" in it adds query parameters and a "#"
// starts a fragment that is never sent. The caller is the server itself, run
// as root, and its versions are its own. No address when the text is not a
// valid URL (a space, a control character, a non-ASCII byte, a "%" without
// two hexadecimal digits after it, and the like).
std::optional<std::string> updateAddress(std::string_view baseAddress, std::string_view version);
