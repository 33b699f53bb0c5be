#pragma once
// /etc/machine-info: environment-style assignments, of which
// PRETTY_HOSTNAME holds the name the user gave the computer.
#include <optional>
#include <string>
#include <string_view>

namespace platform::desktop {

// The pretty host name; none when the text sets none or sets it empty.
std::optional<std::string> prettyHostName(std::string_view machineInfo);

}  // namespace platform::desktop
