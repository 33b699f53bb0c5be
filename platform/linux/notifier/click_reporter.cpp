#include "click_reporter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/log_limit.h"

namespace platform::notifier::detail {
namespace {

// Each click fetches a URL; more than this many waiting means the server
// cannot keep up, and the excess is dropped rather than held.
constexpr std::size_t kMaxWaitingClicks = 64;

struct Click {
    std::shared_ptr<Delegate> delegate;
    MaybeString context;
};

class ClickReporter {
  public:
    ClickReporter() {
        std::thread([this] { run(); }).detach();
    }

    void add(Click click) {
        const std::lock_guard hold(lock_);
        if (clicks_.size() >= kMaxWaitingClicks) {
            logLimited("notifier-click-queue", "Too many notification clicks waiting; one is dropped");
            return;
        }
        clicks_.push_back(std::move(click));
        added_.notify_one();
    }

  private:
    [[noreturn]] void run() {
        for (;;) {
            Click click;
            {
                std::unique_lock hold(lock_);
                added_.wait(hold, [&] { return !clicks_.empty(); });
                click = std::move(clicks_.front());
                clicks_.pop_front();
            }
            click.delegate->notificationClicked(click.context);
        }
    }

    std::mutex lock_;
    std::condition_variable added_;
    std::deque<Click> clicks_;
};

}  // namespace

void reportClick(std::shared_ptr<Delegate> delegate, MaybeString clickContext) {
    // Never destroyed: it serves until the process ends.
    static auto* reporter = new ClickReporter;
    reporter->add(Click{std::move(delegate), std::move(clickContext)});
}

}  // namespace platform::notifier::detail
