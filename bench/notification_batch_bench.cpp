// Cost of the monitor's largest notification: a qk_event batch of 100,000
// event dictionaries, posted to an observer on another thread and delivered on
// its run loop. Reports the post (until the observer holds the bytes) and the
// delivery (until its handler runs), best and median of 5 runs.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/notification_center.h"
#include "platform/run_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds a userInfo dictionary whose "events" array holds count content-modified events, with
// paths ending in file-0.txt, file-1.txt and so on.
platform::Value batchOf(int count) {
    platform::Array events;
    for (int i = 0; i < count; ++i) {
        events.push_back(platform::Dictionary{
            {u"type", platform::Value(u"FSE_CONTENT_MODIFIED")},
            {u"path", platform::Value(u"/home/user/Documents/project/src/file-" +
                                      platform::ascii(std::to_string(i)) + u".txt")},
            {u"vnode_type", platform::Value(u"VREG")}});
    }
    platform::Dictionary userInfo;
    userInfo.emplace(u"events", platform::Value(std::move(events)));
    return userInfo;
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main() {
    char pattern[] = "/tmp/pelloran-notify-bench-XXXXXX";
    const std::string root = mkdtemp(pattern);
    // Set before the default center is first fetched in this process.
    setenv("PELLORAN_NOTIFICATION_DIR", (root + "/n").c_str(), 1);
    auto& center = platform::DistributedNotificationCenter::defaultCenter();

    std::mutex mutex;
    std::condition_variable arrived;
    int deliveries = 0;
    Clock::time_point deliveredAt;
    platform::RunLoop* loop = nullptr;
    // The observer thread publishes its run loop and adds its observer under the mutex, then runs
    // the loop; main waits until loop is set.
    std::thread observer([&] {
        {
            std::lock_guard lock(mutex);
            loop = &platform::RunLoop::current();
            // A delivery is counted only when the array holds all 100,000 events; deliveredAt and
            // deliveries are guarded by the same mutex main waits on.
            center.addObserver(u"qk_event", [&](const platform::Notification& notification) {
                const auto* events = notification.userInfo->dictionary()->at(u"events").array();
                std::lock_guard lock(mutex);
                deliveredAt = Clock::now();
                deliveries += events->size() == 100000;
                arrived.notify_all();
            });
        }
        // Wakes main, which waits for loop to be set, after the lock is released.
        arrived.notify_all();
        loop->run();
    });
    {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return loop != nullptr; });
    }

    // Built once, before any timing, and posted unchanged in every run.
    const platform::Value batch = batchOf(100000);
    std::vector<double> posts, deliveriesMs;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        center.post(u"qk_event", batch);
        const auto posted = Clock::now();
        std::unique_lock lock(mutex);
        // Each run waits for its own delivery before the next post, so runs never overlap.
        arrived.wait(lock, [&] { return deliveries == run + 1; });
        // The post time covers only the post call; the delivery time runs from the same start to
        // the handler.
        posts.push_back(milliseconds(posted - start));
        deliveriesMs.push_back(milliseconds(deliveredAt - start));
    }
    loop->stop();
    observer.join();
    std::filesystem::remove_all(root);

    // With 5 sorted samples, front is the best and index 2 the median.
    std::sort(posts.begin(), posts.end());
    std::sort(deliveriesMs.begin(), deliveriesMs.end());
    std::printf(
        "qk_event with 100000 events: post %.1f ms best, %.1f ms median; "
        "delivered %.1f ms best, %.1f ms median\n",
        posts.front(), posts[2], deliveriesMs.front(), deliveriesMs[2]);
    return 0;
}
