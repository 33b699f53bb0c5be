#include "platform/notifier.h"

#include <gtest/gtest.h>

#include <functional>

namespace platform::notifier {
namespace {

class RecordingDelegate final : public Delegate {
  public:
    explicit RecordingDelegate(String name) : name_(std::move(name)) {}
    String applicationName() const override { return name_; }
    const std::optional<std::string>& applicationIcon() const override { return icon_; }
    String applicationBundleId() const override { return u"id." + name_; }
    Registration registration() const override {
        return Registration{1, {name_}, {name_}, applicationBundleId(), name_};
    }
    void notificationClicked(const MaybeString& clickContext) override {
        clicks.push_back(clickContext);
        if (onClick) onClick();
    }

    std::vector<MaybeString> clicks;
    std::function<void()> onClick;

  private:
    String name_;
    std::optional<std::string> icon_;
};

Notification withContext(MaybeString context) {
    Notification notification;
    notification.title = u"title";
    notification.name = u"App Notification";
    notification.clickContext = std::move(context);
    return notification;
}

TEST(Notifier, ClicksReachTheCurrentDelegateWithTheirContext) {
    EXPECT_FALSE(click(0));
    notify(withContext(u"http://127.0.0.1/a"));
    notify(withContext(std::nullopt));
    EXPECT_FALSE(click(0)) << "no delegate yet";

    auto first = std::make_shared<RecordingDelegate>(u"First");
    setDelegate(first);
    Snapshot model = snapshot();
    EXPECT_TRUE(model.hasDelegate);
    EXPECT_EQ(model.applicationName, u"First");
    EXPECT_EQ(model.applicationId, u"id.First");
    ASSERT_TRUE(model.registration);
    EXPECT_EQ(model.registration->allNotifications, std::vector<String>{u"First"});
    ASSERT_EQ(model.posted.size(), 2u);

    EXPECT_TRUE(click(0));
    EXPECT_TRUE(click(1));
    EXPECT_FALSE(click(2));
    EXPECT_EQ(first->clicks, (std::vector<MaybeString>{u"http://127.0.0.1/a", std::nullopt}));

    // A new delegate takes over; what was posted stays.
    auto second = std::make_shared<RecordingDelegate>(u"Second");
    setDelegate(second);
    EXPECT_EQ(snapshot().posted.size(), 2u);
    EXPECT_EQ(snapshot().registration->applicationName, u"Second");
    EXPECT_TRUE(click(0));
    EXPECT_EQ(first->clicks.size(), 2u);
    EXPECT_EQ(second->clicks, std::vector<MaybeString>{u"http://127.0.0.1/a"});
}

TEST(Notifier, ADelegateMayPostWhileItHandlesAClick) {
    auto delegate = std::make_shared<RecordingDelegate>(u"App");
    delegate->onClick = [] { notify(withContext(u"again")); };
    setDelegate(delegate);
    const size_t first = snapshot().posted.size();
    notify(withContext(u"first"));
    EXPECT_TRUE(click(first));
    ASSERT_EQ(snapshot().posted.size(), first + 2);
    EXPECT_EQ(snapshot().posted[first + 1].clickContext, u"again");
}

}  // namespace
}  // namespace platform::notifier
