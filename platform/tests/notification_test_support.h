#pragma once
// Fixtures for notification tests: a notification directory of the test's
// own, and an observer on a thread of its own that records what it receives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/notification_center.h"
#include "platform/run_loop.h"

namespace notification_test {

using namespace std::chrono_literals;

// Sets PELLORAN_NOTIFICATION_DIR to a directory that does not exist yet
// inside a fresh temporary one, so that tests running in parallel never meet.
class NotificationNamespace {
  public:
    NotificationNamespace() {
        char pattern[] = "/tmp/pelloran-notify-test-XXXXXX";
        root_ = mkdtemp(pattern);
        directory_ = root_ + "/notifications";
        setenv("PELLORAN_NOTIFICATION_DIR", directory_.c_str(), 1);
    }
    ~NotificationNamespace() { std::filesystem::remove_all(root_); }

    const std::string& directory() const { return directory_; }
    std::string nameDirectory(const std::string& encodedName) const {
        return directory_ + "/" + encodedName;
    }
    std::vector<std::string> entries(const std::string& encodedName) const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(nameDirectory(encodedName), error)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

  private:
    std::string root_;
    std::string directory_;
};

// An observer of one name on its own thread, running that thread's loop.
class ObserverThread {
  public:
    explicit ObserverThread(platform::String name) {
        std::promise<void> ready;
        thread_ = std::thread([this, name, &ready] {
            loop_ = &platform::RunLoop::current();
            threadId_ = std::this_thread::get_id();
            id_ = platform::DistributedNotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& notification) {
                    std::lock_guard lock(mutex_);
                    received_.push_back(notification);
                    onThread_ = onThread_ && std::this_thread::get_id() == threadId_;
                    changed_.notify_all();
                });
            ready.set_value();
            loop_->run();
        });
        ready.get_future().get();
    }

    ~ObserverThread() {
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(id_);
        loop_->stop();
        thread_.join();
    }

    // What has arrived once `count` notifications have, or the time-out passed.
    std::vector<platform::Notification> waitFor(std::size_t count,
                                                std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
        return received_;
    }

    bool allOnItsThread() {
        std::lock_guard lock(mutex_);
        return onThread_;
    }

    platform::RunLoop& loop() { return *loop_; }

  private:
    std::thread thread_;
    platform::RunLoop* loop_ = nullptr;
    std::thread::id threadId_;
    platform::DistributedNotificationCenter::ObserverId id_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<platform::Notification> received_;
    bool onThread_ = true;
};

}  // namespace notification_test
