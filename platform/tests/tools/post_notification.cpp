// Test and demo tool: posts one distributed notification, with a payload
// given as JSON text (strings, arrays and objects only), and exits with status
// 0 once every observer holds it; status 2 on a wrong command line or payload.
//   post_notification NAME [JSON]
#include <iostream>

#include "platform/boundary.h"
#include "platform/notification_center.h"
#include "value_json.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: post_notification NAME [JSON]\n";
        return 2;
    }
    std::optional<platform::Value> userInfo;
    if (argc == 3) {
        const auto json = nlohmann::json::parse(argv[2], nullptr, false);
        if (!json.is_discarded()) userInfo = tools::fromJson(json);
        if (!userInfo) {
            std::cerr << "post_notification: the payload must be JSON of strings, arrays and "
                         "objects\n";
            return 2;
        }
    }
    return platform::guarded("post_notification", 1, [&] {
        platform::DistributedNotificationCenter::defaultCenter().post(
            platform::fromUtf8Lenient(argv[1]), userInfo);
        return 0;
    });
}
