#include "update_address.h"

#include "platform/url_loading.h"

std::string updateAddress(std::string_view baseAddress, std::string_view version) {
    return std::string(baseAddress) +
           "/api/verify_client_release?flavor=tarni&platform=Mac&version=" +
           platform::escapeUrlComponent(version);
}
