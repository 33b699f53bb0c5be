/*
 * Keeps notifications in memory under one process-wide mutex: notify appends each one to the
 * posted list, snapshot returns a copy of the model, and click passes a listed notification's
 * click context to the delegate. setDelegate replaces the delegate's description but carries the
 * posted list over. Delegate calls are made outside the lock.
 */
#include "platform/notifier.h"

#include <mutex>

namespace platform::notifier {
namespace {

struct State {
    std::mutex lock;
    std::shared_ptr<Delegate> delegate;
    Snapshot model;
};

State& state() {
    static State instance;
    return instance;
}

}  // namespace

Delegate::~Delegate() = default;

void setDelegate(std::shared_ptr<Delegate> delegate) {
    // The delegate's answers are taken outside the lock: it may be anyone's code.
    Snapshot described;
    described.hasDelegate = delegate != nullptr;
    if (delegate) {
        described.registration = delegate->registration();
        described.applicationName = delegate->applicationName();
        described.applicationId = delegate->applicationBundleId();
        described.hasIcon = delegate->applicationIcon().has_value();
    }
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    // The old model's posted list moves into the new one before the swap, so changing the delegate
    // keeps everything already posted.
    described.posted = std::move(shared.model.posted);
    shared.model = std::move(described);
    shared.delegate = std::move(delegate);
}

void notify(Notification notification) {
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    shared.model.posted.push_back(std::move(notification));
}

Snapshot snapshot() {
    State& shared = state();
    const std::lock_guard guard(shared.lock);
    return shared.model;
}

bool click(size_t index) {
    std::shared_ptr<Delegate> delegate;
    MaybeString context;
    {
        State& shared = state();
        const std::lock_guard guard(shared.lock);
        // With no delegate or an index past the end, click returns false and calls nothing; for
        // example, with two posted, index 2 is refused.
        if (!shared.delegate || index >= shared.model.posted.size()) return false;
        delegate = shared.delegate;
        context = shared.model.posted[index].clickContext;
    }
    // Not under the lock: the delegate fetches a URL, and may post again.
    delegate->notificationClicked(context);
    return true;
}

}  // namespace platform::notifier
