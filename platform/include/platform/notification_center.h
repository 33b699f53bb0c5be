#pragma once
// Distributed notifications: posted by name to every process of the same user
// (or root) that observes the name, with an optional property-list payload.
// There is no daemon: each observer listens on its own endpoint in a per-user
// directory, and a post connects to every endpoint registered for the name.
// PELLORAN_NOTIFICATION_DIR moves that directory (tests give each test its
// own); a set-user-id program ignores it and uses its real user's directory.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dictionary_list.h"
#include "platform/payload_reader.h"
#include "platform/property_list.h"
#include "platform/string.h"

namespace platform {

struct Notification {
    String name;
    std::optional<Value> userInfo;  // the sender object is always none
};

class DistributedNotificationCenter {
public:
    // The largest notification a receiver takes, name and user information
    // together; a larger one is refused whole, so posters of big payloads
    // split them below this.
    static constexpr std::uint64_t kMaxNotificationBytes = std::uint64_t{64} << 20;

    using Handler = std::function<void(const Notification&)>;
    using ObserverId = std::uint64_t;

    static DistributedNotificationCenter& defaultCenter();

    // Observes the name from any sender. The handler runs on the calling
    // thread's run loop, one notification at a time, in the order received;
    // the thread must run its loop. Throws platform::Exception when no
    // endpoint can be made.
    ObserverId addObserver(const String& name, Handler handler);
    // For payloads too large to build whole: the handler reads the user
    // information in place during the call (null when there is none); the
    // payload was checked to be well-formed before the call. Otherwise as
    // addObserver.
    using ReadingHandler = std::function<void(const String& name, PayloadReader* userInfo)>;
    ObserverId addReadingObserver(const String& name, ReadingHandler handler);
    // Any thread. No call of the handler starts once this returns.
    void removeObserver(ObserverId id);

    // Delivers to every current observer of the name, in every process that
    // may receive it; returns once the payload is handed over. Never throws
    // for an observer that has gone away: its endpoint is removed. An observer
    // that has not taken the whole payload within a few seconds of the post's
    // start (its process is stopped or wedged) is passed over for this post.
    void post(const String& name, const std::optional<Value>& userInfo = std::nullopt);
    // The same with the user information {key: the list's elements}, written
    // from the list as it is sent, so the array is never built.
    void post(const String& name, const String& key, const DictionaryList& list);

    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

private:
    struct Handlers;
    ObserverId add(const String& name, std::shared_ptr<Handlers> handlers);

    DistributedNotificationCenter();
    ~DistributedNotificationCenter();
    struct State;
    State* state_;
};

}  // namespace platform
