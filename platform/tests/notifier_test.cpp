// Notifications shown by a notification server mocked on a private session
// bus, and clicks reported by it.
#include "platform/notifier.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/status_bar.h"
#include "private_bus.h"
#include "status_notifier_panel.h"

namespace platform::notifier {
namespace {

using testing_bus::BusMock;
using testing_bus::Kind;
using testing_bus::PrivateBus;

// Bus name and interface of the notification service; the Notify calls, the signals the tests emit
// and the name HeldServer requests all use it.
constexpr char kInterface[] = "org.freedesktop.Notifications";

// A PNG of the given size, as an icon file holds it.
std::string pngBytes(int width, int height) {
    // Makes an RGB image with an alpha channel and 8 bits per sample, fills it with one colour and
    // encodes it as PNG into a GLib-owned buffer. The fixture asks for 512 × 256, which the Notify
    // test expects scaled to 128 × 64.
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(image, 0x336699ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr);
    // The bytes are copied out before the buffer is freed and the image released, so the returned
    // string owns its data.
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(image);
    return bytes;
}

// Delegate that answers with a fixed name and icon and records every click. Clicks come in on the
// notifier's thread while the test polls from its own, so the list and the thread id are touched
// only under the lock.
class RecordingDelegate final : public Delegate {
  public:
    RecordingDelegate(String name, std::optional<std::string> icon)
        : name_(std::move(name)), icon_(std::move(icon)) {}
    String applicationName() const override { return name_; }
    const std::optional<std::string>& applicationIcon() const override { return icon_; }
    // Derived from the name, so "Second" gives "id.Second", which the delegate test reads back
    // from the snapshot.
    String applicationBundleId() const override { return u"id." + name_; }
    Registration registration() const override {
        // The name fills both notification lists; the delegate test expects allNotifications to be
        // exactly this one name.
        return Registration{1, {name_}, {name_}, applicationBundleId(), name_};
    }
    void notificationClicked(const MaybeString& clickContext) override {
        const std::lock_guard hold(lock);
        clicks.push_back(clickContext);
        // Overwritten on each click, so it holds the thread of the latest one.
        clickThread = std::this_thread::get_id();
    }
    // Returns a copy, so a caller polling through eventually() never reads the vector while a
    // click appends to it.
    std::vector<MaybeString> clicked() {
        const std::lock_guard hold(lock);
        return clicks;
    }

    std::mutex lock;
    std::vector<MaybeString> clicks;
    std::thread::id clickThread;

  private:
    String name_;
    std::optional<std::string> icon_;
};

// All test posts share the description and the name; only the title and the click context vary,
// and either may be absent.
Notification withContext(MaybeString title, MaybeString context) {
    Notification notification;
    notification.title = std::move(title);
    notification.description = u"3 files";
    notification.name = u"App Notification";
    notification.clickContext = std::move(context);
    return notification;
}

// Each test gets a fresh private session bus with a mock notification server started from a
// template, and SetUp installs the recording delegate before any post.
class Notifications : public ::testing::Test {
  protected:
    void SetUp() override { setDelegate(delegate); }

    // The server's id of the nth Notify call (the mock counts from 1).
    static guint32 idOf(size_t call) { return static_cast<guint32>(call + 1); }

    // Emits the signal the server sends when the user picks an action, carrying the notification
    // id and the action key.
    void invoke(guint32 id, const char* action) {
        server->emitSignal(kInterface, "ActionInvoked", "us", g_variant_new("(us)", id, action));
    }
    // Emits the close signal for the given id, with a fixed reason.
    void close(guint32 id) {
        server->emitSignal(kInterface, "NotificationClosed", "uu", g_variant_new("(uu)", id, 2u));
    }

    // Declared before the server so the bus exists when the mock starts and, members being
    // destroyed in reverse order, outlives it.
    PrivateBus session{Kind::session};
    std::unique_ptr<BusMock> server =
        BusMock::fromTemplate(session, "notification_daemon", "org.freedesktop.Notifications",
                              "/org/freedesktop/Notifications");
    std::shared_ptr<RecordingDelegate> delegate =
        std::make_shared<RecordingDelegate>(u"Pelloran", pngBytes(512, 256));
};

// Arguments follow the Notify signature: application name, replaced id, icon, summary, body,
// actions, hints, time-out. The second post has neither title nor context.
TEST_F(Notifications, NotifyCarriesTheApplicationTheTextsAndADefaultAction) {
    notify(withContext(u"Copied \U0001F389", u"http://127.0.0.1/clicked"));
    notify(withContext(std::nullopt, std::nullopt));
    const auto calls = server->calls("Notify");
    ASSERT_EQ(2u, calls.size());

    const auto& first = calls[0];
    EXPECT_STREQ("Pelloran", g_variant_get_string(first.argument(0).get(), nullptr));
    // Zero as the replaced id, so each post is a new notification rather than an update of an old
    // one.
    EXPECT_EQ(0u, g_variant_get_uint32(first.argument(1).get()));
    // The emoji U+1F389 arrives as its four UTF-8 bytes, so the summary is sent converted to
    // UTF-8.
    EXPECT_STREQ("Copied \xF0\x9F\x8E\x89", g_variant_get_string(first.argument(3).get(), nullptr));
    EXPECT_STREQ("3 files", g_variant_get_string(first.argument(4).get(), nullptr));
    gchar* actions = g_variant_print(first.argument(5).get(), FALSE);
    // Actions are key and label pairs; "default" is the key the server reports when the
    // notification itself is clicked.
    EXPECT_STREQ("['default', 'Open']", actions);
    g_free(actions);
    // Minus one leaves the time-out to the server.
    EXPECT_EQ(-1, g_variant_get_int32(first.argument(7).get()));

    // The icon as pixels, scaled to fit 128 × 128.
    GVariant* icon =
        g_variant_lookup_value(first.argument(6).get(), "image-data", G_VARIANT_TYPE("(iiibiiay)"));
    // The hint holds width, height, row stride, alpha flag, bits per sample, channels and the
    // pixels; a hint of another type would make the lookup return null.
    ASSERT_NE(nullptr, icon);
    gint32 width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    gboolean alpha = FALSE;
    GVariant* pixels = nullptr;
    // The @ay form keeps the pixels as a GVariant so their size can be measured.
    g_variant_get(icon, "(iiibii@ay)", &width, &height, &stride, &alpha, &bits, &channels, &pixels);
    EXPECT_EQ(128, width);
    // 512 × 256 scaled by a quarter to fit 128 × 128 gives 128 × 64, keeping the aspect ratio.
    EXPECT_EQ(64, height);
    EXPECT_TRUE(alpha);
    EXPECT_EQ(4, channels);
    // Every row but the last takes a full stride and the last only width × 4 bytes: with a stride
    // of 512 that is 512 × 63 + 512 = 32768.
    EXPECT_EQ(static_cast<gsize>(stride * (height - 1) + width * 4), g_variant_get_size(pixels));
    g_variant_unref(pixels);
    g_variant_unref(icon);

    // No click context: no title, and still the action to click.
    const auto& second = calls[1];
    // A missing title goes out as an empty summary, since the argument is a string that cannot be
    // absent.
    EXPECT_STREQ("", g_variant_get_string(second.argument(3).get(), nullptr));
    actions = g_variant_print(second.argument(5).get(), FALSE);
    EXPECT_STREQ("['default', 'Open']", actions);
    g_free(actions);
}

// The posts get ids 1, 2 and 3. A non-default action and an unknown id must be ignored; the
// default clicks come in the order 3, 2, 1, so the expected contexts are absent, empty, then the
// URL, and an empty context stays distinct from none.
TEST_F(Notifications, TheDefaultActionIsTheClickOnTheNotifiersThread) {
    notify(withContext(u"a", u"http://127.0.0.1/a"));
    notify(withContext(u"empty", u""));
    notify(withContext(u"none", std::nullopt));
    invoke(idOf(0), "other action");
    invoke(999, "default");  // not ours
    invoke(idOf(2), "default");
    invoke(idOf(1), "default");
    invoke(idOf(0), "default");
    ASSERT_TRUE(testing_bus::eventually([&] { return delegate->clicked().size() == 3; }));
    // The delegate decides what a click without context means.
    EXPECT_EQ((std::vector<MaybeString>{std::nullopt, u"", u"http://127.0.0.1/a"}),
              delegate->clicked());
    // Clicks are delivered off the test's thread; clickThread holds the thread of the last one.
    EXPECT_NE(std::this_thread::get_id(), delegate->clickThread);
}

TEST_F(Notifications, AClosedNotificationIsForgotten) {
    constexpr int kPosts = 40;
    // Each post carries its own context, so a click reaching the wrong notification would show in
    // the recorded value.
    for (int i = 0; i < kPosts; ++i)
        notify(withContext(u"t", u"http://127.0.0.1/" + ascii(std::to_string(i))));
    // Counted as soon as notify returns, before the server has sent anything back.
    EXPECT_EQ(static_cast<size_t>(kPosts), snapshot().openNotifications);
    for (int i = 0; i < kPosts; ++i) close(idOf(static_cast<size_t>(i)));
    // Closing comes in as signals, so the count is polled until all 40 are gone.
    ASSERT_TRUE(testing_bus::eventually([] { return snapshot().openNotifications == 0; }));
    // A click on a closed notification reaches nobody.
    invoke(idOf(0), "default");
    // The mock keeps counting, so this post is id 41, which idOf(kPosts) names.
    notify(withContext(u"last", u"last"));
    invoke(idOf(kPosts), "default");
    ASSERT_TRUE(testing_bus::eventually([&] { return !delegate->clicked().empty(); }));
    // Only the click on the live notification counts; had the click on closed id 1 reached the
    // delegate, its context would be in the list too.
    EXPECT_EQ(std::vector<MaybeString>{u"last"}, delegate->clicked());
}

// Servers with and without the body-markup capability.
TEST(NotificationMarkup, TheBodyIsEscapedOnlyForAServerThatReadsMarkup) {
    // Each case pairs the capabilities the mock advertises with the body the notifier must send.
    struct Case {
        const char* capabilities;
        const char* body;
    };
    // With body-markup, &, <, > and the double quote become entities; without it the body is
    // passed as given. The summary is plain text in both.
    const Case cases[] = {
        {"body body-markup actions",
         "Copied &quot;Tom &amp; Jerry.mp4&quot; and &quot;&lt;draft&gt;.txt&quot;, a &lt; b "
         "&amp;&amp; c &gt; d"},
        {"body actions", "Copied \"Tom & Jerry.mp4\" and \"<draft>.txt\", a < b && c > d"},
    };
    for (const auto& c : cases) {
        PrivateBus session(Kind::session);
        // The template takes its capabilities from a JSON parameter string.
        auto server = BusMock::fromTemplate(
            session, "notification_daemon", kInterface, "/org/freedesktop/Notifications",
            std::string("{\"capabilities\": \"") + c.capabilities + "\"}");
        // Each case has its own bus, so a new delegate is set for it.
        setDelegate(std::make_shared<RecordingDelegate>(u"Pelloran", std::nullopt));
        const String text = u"Copied \"Tom & Jerry.mp4\" and \"<draft>.txt\", a < b && c > d";
        Notification notification = withContext(text, std::nullopt);
        notification.description = text;
        notify(notification);
        // Posted twice to show that capabilities are asked for once per connection, not once per
        // post.
        notify(notification);
        const auto calls = server->calls("Notify");
        ASSERT_EQ(2u, calls.size()) << c.capabilities;
        for (const auto& call : calls) {
            EXPECT_EQ(toUtf8(text), g_variant_get_string(call.argument(3).get(), nullptr))
                << "the summary is plain text: " << c.capabilities;
            EXPECT_STREQ(c.body, g_variant_get_string(call.argument(4).get(), nullptr))
                << c.capabilities;
        }
        EXPECT_EQ(1u, server->calls("GetCapabilities").size()) << "asked once per connection";
    }
}

// Five hundred clicks on one notification must reach the delegate once; the second post's click,
// emitted after all of them, shows they have been handled when the wait ends.
TEST_F(Notifications, ANotificationIsClickedAtMostOnce) {
    notify(withContext(u"a", u"http://127.0.0.1/a"));
    for (int i = 0; i < 500; ++i) invoke(idOf(0), "default");
    notify(withContext(u"b", u"http://127.0.0.1/b"));
    invoke(idOf(1), "default");
    ASSERT_TRUE(testing_bus::eventually([&] { return delegate->clicked().size() == 2; }));
    EXPECT_EQ((std::vector<MaybeString>{u"http://127.0.0.1/a", u"http://127.0.0.1/b"}),
              delegate->clicked());
    // A clicked notification is dropped, so with both clicked none stay open.
    EXPECT_EQ(0u, snapshot().openNotifications);
}

// A delegate whose clicks wait until the test lets them go on.
class HeldDelegate final : public Delegate {
  public:
    String applicationName() const override { return u"Pelloran"; }
    const std::optional<std::string>& applicationIcon() const override { return icon_; }
    String applicationBundleId() const override { return u"id.Pelloran"; }
    Registration registration() const override { return {}; }
    // Counts the click, then blocks the calling thread until release(), so every later click has
    // to wait behind it.
    void notificationClicked(const MaybeString&) override {
        std::unique_lock hold(lock_);
        ++clicks_;
        // The predicate covers a release that comes before the wait and spurious wake-ups.
        released_.wait(hold, [&] { return released; });
    }
    // Sets the flag under the lock before waking, so the blocked click cannot miss it.
    void release() {
        const std::lock_guard hold(lock_);
        released = true;
        released_.notify_all();
    }
    int clicks() {
        const std::lock_guard hold(lock_);
        return clicks_;
    }

  private:
    std::optional<std::string> icon_;
    std::mutex lock_;
    std::condition_variable released_;
    bool released = false;
    int clicks_ = 0;
};

// Two hundred posts are clicked while the first click is held in the delegate. All notifications
// must be forgotten even so, fewer than half the clicks may reach the delegate, and the warning
// appears once rather than per dropped click.
TEST_F(Notifications, ClicksWaitingForTheDelegateAreBounded) {
    auto held = std::make_shared<HeldDelegate>();
    setDelegate(held);
    constexpr int kPosts = 200;
    for (int i = 0; i < kPosts; ++i) notify(withContext(u"t", u"http://127.0.0.1/"));
    // Captured before the clicks, so the warning they cause lands in the log.
    testing::internal::CaptureStderr();
    for (int i = 0; i < kPosts; ++i) invoke(idOf(static_cast<size_t>(i)), "default");
    ASSERT_TRUE(testing_bus::eventually([] { return snapshot().openNotifications == 0; }));
    // Lets the held click return, so the notifier's thread is not left blocked when the test ends.
    held->release();
    const std::string log = testing::internal::GetCapturedStderr();
    // One click is with the delegate, and a bounded number wait for it.
    EXPECT_LT(held->clicks(), kPosts / 2);
    EXPECT_NE(log.find("Too many notification clicks waiting"), std::string::npos) << log;
    // Fewer than five lines: a warning per dropped click would give close to two hundred.
    EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 5) << log;
}

// A notification server of the test's own on the private bus: it answers
// Notify with ids from 1, except for a notification titled "never", which it
// never answers; and it sends whatever signals the test asks for.
class HeldServer {
  public:
    // thread_ is the last member, so the mutex, condition and pointers are built before serve()
    // starts on it. The constructor waits until serve() has published its connection, so emit()
    // works as soon as construction ends.
    explicit HeldServer(const PrivateBus& bus) : thread_([this, &bus] { serve(bus); }) {
        std::unique_lock hold(lock_);
        ready_.wait(hold, [&] { return connection_ != nullptr; });
    }
    // Quitting the loop lets serve() answer the held calls and close its connection; join waits
    // for that.
    ~HeldServer() {
        g_main_loop_quit(loop_);
        thread_.join();
    }

    // Sends from the test's thread and flushes, so the signal is written to the bus before emit()
    // returns.
    void emit(const char* member, GVariant* values) {
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                      kInterface, member, values, nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

  private:
    // Argument 3 of Notify is the summary, read in place without a copy. A "never" call is kept
    // without a reply and takes no id; any other gets the next id, counting from 1.
    static void methodCall(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* server = static_cast<HeldServer*>(self);
        const gchar* summary = nullptr;
        g_variant_get_child(parameters, 3, "&s", &summary);
        if (std::string_view(summary) == "never") {
            server->held_.push_back(invocation);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++server->lastId_));
    }

    // Pushes a new main context as this thread's default before connecting, so method calls on the
    // connection are dispatched by this thread's loop, not the test's. held_ and lastId_ are used
    // only from those calls and from the code after the loop, so they need no lock.
    void serve(const PrivateBus& bus) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        // Connects as a client of the bus daemon, so the connection gets a unique name and can own
        // a well-known one.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            bus.address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        // Only Notify is declared, with its standard in and out signatures.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
            "<arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
            "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {methodCall, nullptr, nullptr, {}};
        const guint object =
            g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        // Claims the service name so that calls addressed to it land on this connection; the reply
        // is only released.
        GVariant* owned = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", kInterface, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
        {
            // Set under the lock so the constructor's wait predicate sees it, then notified.
            const std::lock_guard hold(lock_);
            connection_ = connection;
        }
        ready_.notify_all();
        g_main_loop_run(loop_);
        // Every held call is answered with 0 once the loop has stopped, so a notify() still
        // waiting on one can return.
        for (GDBusMethodInvocation* invocation : held_) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 0u));
        }
        g_dbus_connection_unregister_object(connection, object);
        g_dbus_node_info_unref(node);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::mutex lock_;
    std::condition_variable ready_;
    GDBusConnection* connection_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::vector<GDBusMethodInvocation*> held_;
    guint32 lastId_ = 0;
    std::thread thread_;
};

// This server never closes anything, so open notifications pile up. Of 1005 posts with ids 1 to
// 1005 and contexts "u1" to "u1005", 1000 stay open and the oldest five, ids 1 to 5, are dropped.
TEST(NotificationsOnAServerThatNeverCloses, TheOldestAreForgotten) {
    PrivateBus session(Kind::session);
    auto server = std::make_unique<HeldServer>(session);
    auto delegate = std::make_shared<RecordingDelegate>(u"Pelloran", std::nullopt);
    setDelegate(delegate);
    for (int i = 1; i <= 1005; ++i) notify(withContext(u"t", u"u" + ascii(std::to_string(i))));
    EXPECT_EQ(1000u, snapshot().openNotifications);
    server->emit("ActionInvoked", g_variant_new("(us)", 5u, "default"));  // forgotten
    server->emit("ActionInvoked", g_variant_new("(us)", 6u, "default"));
    // Waits for the first click only; the expected list shows it is the one on id 6 and the click
    // on id 5 did nothing.
    ASSERT_TRUE(testing_bus::eventually([&] { return !delegate->clicked().empty(); }));
    EXPECT_EQ(std::vector<MaybeString>{u"u6"}, delegate->clicked());
}

// While one post waits for an answer that only comes when the server stops, clicks, another post
// and a panel reading the tray menu over the same bus must all go on.
TEST(NotificationsOnAServerThatHoldsAPost, OtherPostsClicksAndTheTrayMenuGoOnMeanwhile) {
    PrivateBus session(Kind::session);
    // A status item whose menu a panel reads over the same bus thread.
    tray_panel::StatusNotifierPanel panel(session);
    panel.startWatcher();
    auto menu = Menu::make();
    menu->insertItemWithTitle(u"Open", nullptr, String(), 0);
    auto statusItem = StatusBar::system().statusItemWithLength(StatusItem::kSquareLength);
    statusItem->setMenu(menu);
    ASSERT_TRUE(testing_bus::eventually([&] { return panel.registrations().size() == 1; }));
    const std::string item = panel.registrations().front();

    auto server = std::make_unique<HeldServer>(session);
    auto delegate = std::make_shared<RecordingDelegate>(u"Pelloran", std::nullopt);
    setDelegate(delegate);
    notify(withContext(u"first", u"http://127.0.0.1/first"));
    // Stays true until the held notify() returns.
    std::atomic<bool> held{true};
    // On its own thread, since this call blocks until the server shuts down.
    std::thread unanswered([&] {
        notify(withContext(u"never", u"http://127.0.0.1/never"));
        held = false;
    });
    // Values of another type than the signal's are refused, and nothing else happens.
    server->emit("ActionInvoked", g_variant_new("(s)", "default"));
    server->emit("NotificationClosed", g_variant_new("(ss)", "1", "2"));
    // "first" is id 1; the held post took no id.
    server->emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
    ASSERT_TRUE(testing_bus::eventually([&] { return !delegate->clicked().empty(); }));
    // The menu is read over the bus while the post is still held.
    EXPECT_EQ(panel.menu(item), std::vector<std::string>{"\"Open\""});
    // Gets id 2, because the held call took none.
    notify(withContext(u"second", u"http://127.0.0.1/second"));
    server->emit("ActionInvoked", g_variant_new("(us)", 2u, "default"));
    ASSERT_TRUE(testing_bus::eventually([&] { return delegate->clicked().size() == 2; }));
    EXPECT_TRUE(held) << "the click, the menu or the other post waited for the held one";
    EXPECT_EQ((std::vector<MaybeString>{u"http://127.0.0.1/first", u"http://127.0.0.1/second"}),
              delegate->clicked());
    // Stopping the server answers the held call, so the thread can then be joined; joining first
    // would wait forever.
    server.reset();
    unanswered.join();
}

// The private bus has no notification service. Two posts must give a single stderr line naming the
// missing server, and nothing counted open.
TEST(NotificationsWithoutServer, PostingShowsNothingAndSaysSoOnce) {
    PrivateBus session(Kind::session);
    setDelegate(std::make_shared<RecordingDelegate>(u"Pelloran", std::nullopt));
    ::testing::internal::CaptureStderr();
    notify(withContext(u"t", u"http://127.0.0.1/a"));
    notify(withContext(u"t", u"http://127.0.0.1/b"));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
    EXPECT_NE(std::string::npos, log.find("No notification server")) << log;
    EXPECT_EQ(0u, snapshot().openNotifications);
}

// The second delegate replaces the first, and the snapshot shows only it. Its icon bytes are not
// an image, yet hasIcon is true.
TEST(NotifierDelegate, TheRegistrationIsTheCurrentDelegates) {
    setDelegate(std::make_shared<RecordingDelegate>(u"First", std::nullopt));
    setDelegate(std::make_shared<RecordingDelegate>(u"Second", std::string("not an image")));
    const Snapshot model = snapshot();
    EXPECT_TRUE(model.hasDelegate);
    EXPECT_EQ(u"Second", model.applicationName);
    EXPECT_EQ(u"id.Second", model.applicationId);
    EXPECT_TRUE(model.hasIcon);
    ASSERT_TRUE(model.registration);
    EXPECT_EQ(std::vector<String>{u"Second"}, model.registration->allNotifications);
}

}  // namespace
}  // namespace platform::notifier
