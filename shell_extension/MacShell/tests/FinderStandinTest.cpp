// The file manager's side of the plug-in: this program loads the bundle
// through the plug-in host and drives a contextual menu as the file manager
// does, against a local HTTP server that plays the Pelloran server. Every case
// runs in its own process, as the plug-in keeps the server's port per process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "MenuRecords.h"
#include "platform/shown_menu.h"
#include "local_http_server.h"
#include "platform/alias.h"
#include "platform/contextual_menu.h"
#include "platform/event_manager.h"
#include "platform/plugin_host.h"
#include "scratch_folder.h"
#include "server_home.h"

namespace mistrane::test {
namespace {

namespace fs = std::filesystem;
using platform::Descriptor;
using test_support::closedPort;
using test_support::LocalHttpServer;
namespace status = platform::status;

// Long enough for a request sent in the background to arrive on any machine.
constexpr std::chrono::seconds kAWhile{20};

// The same factory id the bundle must list for the contextual-menu type.
constexpr platform::Uuid factoryId = platform::uuidLiteral("1E0FA9E6-3244-442E-B0D1-5D6FE71A823D");

// The top level has a command, a separator and a submenu, and the submenu itself ends with a
// separator. After import the submenu holds Share, the separator and the marker, and a populate
// brings it back to two items.
constexpr char menuJson[] = R"({"menuItems":[
    {"name":"Upload","action":3},
    {"name":"","action":0,"type":"-"},
    {"name":"More","menuItems":[{"name":"Share","action":7},{"name":"","action":0,"type":"-"}]}]})";

// Loads the plug-in bundle once per case and keeps one instance; the cases then call it through
// its function table.
class Finder : public testing::Test {
  protected:
    void SetUp() override {
        // Resolving links here makes the expected paths match the paths the plug-in reports.
        root = fs::canonical(scratch.path());
        serverFolder = test_support::makeServerHome(root);

        bundle = platform::Bundle::open(MISTRANE_BUNDLE);
        ASSERT_TRUE(bundle);
        ASSERT_EQ(bundle->identifier(), "com.mistrane.MistranePlugin");
        const auto factories = bundle->factoriesForType(platform::contextualMenuTypeId);
        // The bundle must offer exactly one factory for the contextual-menu type.
        ASSERT_EQ(factories, std::vector<platform::Uuid>{factoryId});
        instance = bundle->createInstance(factoryId, platform::contextualMenuTypeId);
        ASSERT_NE(instance, nullptr);
        // The instance's first word points at its function table, so the table is reached by
        // reading through the instance pointer.
        plugin = *static_cast<platform::ContextualMenuInterface**>(instance);
        // Recorded after creation, so later checks see only the handlers the menu calls install.
        handlersBefore = platform::applicationEventHandlerCount();
    }

    void TearDown() override {
        // Cases that release the last reference themselves set instance to null, so this release
        // is skipped for them.
        if (instance != nullptr) plugin->release(instance);
    }

    // Creates the file with its own name as its content and returns the full path.
    std::string file(const std::string& name) {
        const fs::path path = root / "files" / name;
        std::ofstream(path) << name;
        return path.string();
    }

    // Writes the port file, and the drive file unless drive is false.
    void serverRuns(int port, bool drive = true) {
        test_support::writeServerFiles(serverFolder, port, drive);
    }

    // putDesc with index 0 appends, so the aliases keep the order of the paths.
    static Descriptor selection(const std::vector<std::string>& paths) {
        Descriptor list;
        platform::createList(false, list);
        for (const auto& path : paths) platform::putDesc(list, 0, *platform::aliasDescriptor(path));
        return list;
    }

    // Each call gets a fresh, empty command list to fill.
    Descriptor examine(const Descriptor& context, platform::Status expected = status::noErr) {
        Descriptor commands;
        platform::createList(false, commands);
        EXPECT_EQ(plugin->examineContext(instance, &context, &commands), expected);
        return commands;
    }

    std::string dir() const { return (root / "files").string(); }

    ScratchFolder scratch{"mistrane-finder"};
    fs::path root;  // the scratch folder's path without links, as the plug-in sees it
    fs::path serverFolder;
    std::shared_ptr<platform::Bundle> bundle;
    void* instance = nullptr;
    const platform::ContextualMenuInterface* plugin = nullptr;
    std::size_t handlersBefore = 0;
};

// Each path is percent-encoded in the form body. A space becomes %20, "&", "=" and ";" become %26,
// %3D and %3B, and the two UTF-8 bytes of "é" become %C3%A9.
TEST_F(Finder, ShowsTheServersMenuAndSendsTheChosenAction) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    const Descriptor context =
        selection({file("My File.txt"), file("a&b=c;d.txt"), file("Caf\xC3\xA9.txt")});
    const std::string fields = "path=" + dir() + "/My%20File.txt&path=" + dir() +
                               "/a%26b%3Dc%3Bd.txt&path=" + dir() + "/Caf%C3%A9.txt";

    const Descriptor commands = examine(context);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/actions");
    EXPECT_EQ(requests[0].body, "action=menuItems&" + fields);

    const auto items = itemsOf(commands);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(titleOf(items[0]), "Upload");
    EXPECT_EQ(integerOf(items[0], "cmcd"), 3);
    EXPECT_EQ(integerOf(items[0], "cmat"), 0);
    EXPECT_EQ(integerOf(items[1], "cmat"), 0x40);
    EXPECT_EQ(titleOf(items[2]), "More");
    const auto submenu = submenuOf(items[2]);
    ASSERT_TRUE(submenu);
    const auto subitems = itemsOf(*submenu);
    ASSERT_EQ(subitems.size(), 3u);
    EXPECT_EQ(titleOf(subitems[0]), "Share");
    // The marker takes counter 2 because the import itself took 1.
    EXPECT_EQ(titleOf(subitems[2]), "!CMHelper:com.mistrane.MistranePlugin:00000002!");
    EXPECT_EQ(integerOf(subitems[2], "cmat"), 0x80);
    // A successful examine leaves exactly one handler installed until the cleanup.
    EXPECT_EQ(platform::applicationEventHandlerCount(), handlersBefore + 1);

    // The file manager shows the submenu without the helper's own attributes.
    platform::ManagedMenu shown = platform::menuFromCommandList(*submenu);
    // Clears the separator's attributes as the file manager would, so the populate must restore
    // 0x40.
    shown.changeItemAttributes(2, 0, 0xFFFFFFFF);
    platform::Event populate{{platform::eventClassMenu, platform::eventMenuPopulate}, &shown};
    EXPECT_EQ(platform::sendApplicationEvent(populate), status::eventNotHandled);
    ASSERT_EQ(shown.countItems(), 2);
    EXPECT_EQ(shown.item(2).attributes, 0x40u);

    // Item 1 of the shown submenu is Share, so its command id 7 goes to the server as data=7.
    EXPECT_EQ(plugin->handleSelection(instance, &context, shown.item(1).commandId), status::noErr);
    // The action is sent in the background, so the test waits for the second request to arrive.
    requests = server.waitForRequests(2, kAWhile);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, "action=executeAction&data=7&" + fields);

    plugin->postMenuCleanup(instance);
    EXPECT_EQ(platform::applicationEventHandlerCount(), handlersBefore);
}

// Only the contextual-menu type yields an instance, and a refused request changes no count.
TEST_F(Finder, FactoryServesOnlyTheContextualMenuTypeAndCountsReferences) {
    EXPECT_EQ(platform::instanceCountForFactory(factoryId), 1);
    EXPECT_EQ(bundle->createInstance(factoryId, platform::iUnknownUuid), nullptr);
    EXPECT_EQ(platform::instanceCountForFactory(factoryId), 1);

    void* out = nullptr;
    EXPECT_EQ(plugin->queryInterface(instance, platform::iUnknownUuid, &out), platform::resultOk);
    EXPECT_EQ(out, instance);
    EXPECT_EQ(plugin->queryInterface(instance, platform::contextualMenuInterfaceId, &out),
              platform::resultOk);
    EXPECT_EQ(plugin->queryInterface(instance, factoryId, &out), platform::resultNoInterface);
    EXPECT_EQ(out, nullptr);
    // The two successful queries each added a reference, so 1 becomes 3 and this addRef gives 4.
    EXPECT_EQ(plugin->addRef(instance), 4u);
    EXPECT_EQ(plugin->release(instance), 3u);
    EXPECT_EQ(plugin->release(instance), 2u);
    EXPECT_EQ(plugin->release(instance), 1u);
    EXPECT_EQ(plugin->release(instance), 0u);
    // The last release freed the instance, so TearDown must not release it again.
    instance = nullptr;
    EXPECT_EQ(platform::instanceCountForFactory(factoryId), 0);
}

// Without the drive file the plug-in logs and stops before any request, so no handler is
// installed.
TEST_F(Finder, NoDriveFileMeansNoRequestAndNoMenu) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port(), false);
    testing::internal::CaptureStderr();
    const Descriptor commands = examine(selection({file("a.txt")}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Drive not started, exiting"),
              std::string::npos);
    EXPECT_TRUE(itemsOf(commands).empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(platform::applicationEventHandlerCount(), handlersBefore);
}

// A port where nothing listens gives an empty menu and no handler.
TEST_F(Finder, AServerThatIsNotRunningGivesNoMenu) {
    serverRuns(closedPort());
    const Descriptor commands = examine(selection({file("a.txt")}));
    EXPECT_TRUE(itemsOf(commands).empty());
    EXPECT_EQ(platform::applicationEventHandlerCount(), handlersBefore);
}

// Only the drive file exists; with no port file there is nothing to ask.
TEST_F(Finder, NoPortFileGivesNoMenu) {
    std::ofstream(serverFolder / "drive");
    EXPECT_TRUE(itemsOf(examine(selection({file("a.txt")}))).empty());
}

TEST_F(Finder, APortThatIsNotANumberSendsNothing) {
    LocalHttpServer server({200, menuJson});
    // The file starts with digits but goes on with other characters, so the text is no port and
    // nothing is sent.
    std::ofstream(serverFolder / "port") << server.port() << "@127.0.0.1:" << server.port();
    std::ofstream(serverFolder / "drive");
    EXPECT_TRUE(itemsOf(examine(selection({file("a.txt")}))).empty());
    EXPECT_TRUE(server.requests().empty());
}

// What may stand where the server keeps a small file of its own.
enum class Squatter { folder, fifo, device };

// Puts something other than a regular file where the server's file belongs. The device case is a
// link to /dev/zero, since links are followed when the file is examined.
void squat(const fs::path& path, Squatter what) {
    switch (what) {
        case Squatter::folder:
            fs::create_directory(path);
            break;
        case Squatter::fifo:
            // A FIFO would block a plain open for reading until a writer comes, so this case shows
            // that the plug-in never waits on it.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Squatter::device:
            fs::create_symlink("/dev/zero", path);
            break;
    }
}

// Gives each instantiation a readable name.
std::string nameOf(const testing::TestParamInfo<Squatter>& info) {
    switch (info.param) {
        case Squatter::folder:
            return "Folder";
        case Squatter::fifo:
            return "Fifo";
        case Squatter::device:
            return "Device";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

class NotARegularFile : public Finder, public testing::WithParamInterface<Squatter> {};

// Neither waits on the file nor lets anything escape; the port file is read
// again once a real one is there.
TEST_P(NotARegularFile, AsThePortFileCountsAsNoPort) {
    // Neither the menu nor an action may reach the server while the squatter stands.
    LocalHttpServer server({200, menuJson});
    std::ofstream(serverFolder / "drive");
    squat(serverFolder / "port", GetParam());
    const Descriptor context = selection({file("a.txt")});
    EXPECT_TRUE(itemsOf(examine(context)).empty());
    EXPECT_EQ(plugin->handleSelection(instance, &context, 1), status::noErr);
    EXPECT_TRUE(server.requests().empty());

    // Once the squatter is replaced by a real port file, the next examine reads it and gets the
    // full menu.
    fs::remove(serverFolder / "port");
    serverRuns(server.port());
    EXPECT_EQ(itemsOf(examine(context)).size(), 3u);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The bridge's own exports, which the file manager may call as well.
TEST_P(NotARegularFile, AsThePortFileGivesNoPortFromTheExportedFunction) {
    squat(serverFolder / "port", GetParam());
    // RTLD_NOLOAD only returns a handle to the bundle binary the fixture already loaded; it does
    // not load a second copy. The dlclose below gives back the reference this call took.
    void* library = ::dlopen((std::string(MISTRANE_BUNDLE) + "/Contents/MacOS/_MistraneCM").c_str(),
                             RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    using PortFunction = std::optional<std::string> (*)();
    const auto getServerPort = reinterpret_cast<PortFunction>(::dlsym(library, "getServerPort"));
    ASSERT_NE(getServerPort, nullptr);
    EXPECT_EQ(getServerPort(), std::nullopt);
    ::dlclose(library);
}

// A squatter as the drive file gives the same log line as a missing one.
TEST_P(NotARegularFile, AsTheDriveFileMeansTheServerIsNotRunning) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port(), false);
    squat(serverFolder / "drive", GetParam());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(itemsOf(examine(selection({file("a.txt")}))).empty());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Drive not started, exiting"),
              std::string::npos);
    EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Squatters, NotARegularFile,
                         testing::Values(Squatter::folder, Squatter::fifo, Squatter::device),
                         nameOf);

// A chain of depth submenus, each holding width commands before the next one.
std::string nestedMenu(int depth, int width) {
    // For depth 2 and width 1 this builds {"menuItems":[{"name":"c0","action":0},{"name":"level
    // 1","menuItems":[{"name":"c1","action":1},{"name":"level
    // 2","menuItems":[{"name":"leaf","action":-1}]}]}]}.
    std::string json = R"({"menuItems":[)";
    int id = 0;
    for (int level = 0; level < depth; ++level) {
        for (int i = 0; i < width; ++i, ++id) {
            json +=
                R"({"name":"c)" + std::to_string(id) + R"(","action":)" + std::to_string(id) + "},";
        }
        json += R"({"name":"level )" + std::to_string(level + 1) + R"(","menuItems":[)";
    }
    json += R"({"name":"leaf","action":-1})";
    // One "]}" closes each level's submenu array and its item; the final "]}" closes the top.
    for (int level = 0; level < depth; ++level) json += "]}";
    return json + "]}";
}

struct Nesting {
    int depth;
    int width;
};

class NestedMenu : public Finder, public testing::WithParamInterface<Nesting> {};

// Every level arrives complete, and the innermost submenu is completed when shown.
TEST_P(NestedMenu, ArrivesWholeAndItsInnermostSubmenuIsCompleted) {
    // Covers a chain at the depth limit with no commands, a deep chain with two commands per
    // level, and a shallow chain with wide levels.
    const auto [depth, width] = GetParam();
    LocalHttpServer server({200, nestedMenu(depth, width)});
    serverRuns(server.port());
    Descriptor level = examine(selection({file("a.txt")}));
    std::optional<Descriptor> innermost;
    for (int i = 0; i < depth; ++i) {
        const auto items = itemsOf(level);
        // The top level has no marker; every submenu ends in one.
        ASSERT_EQ(items.size(), static_cast<std::size_t>(width + 1 + (i == 0 ? 0 : 1))) << i;
        EXPECT_EQ(titleOf(items[width]), "level " + std::to_string(i + 1));
        auto submenu = submenuOf(items[width]);
        ASSERT_TRUE(submenu) << i;
        level = *submenu;
    }
    const auto leaves = itemsOf(level);
    // The innermost level holds the leaf and its marker.
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(titleOf(leaves[0]), "leaf");
    EXPECT_EQ(integerOf(leaves[0], "cmcd"), -1);

    platform::ManagedMenu shown = platform::menuFromCommandList(level);
    platform::Event populate{{platform::eventClassMenu, platform::eventMenuPopulate}, &shown};
    EXPECT_EQ(platform::sendApplicationEvent(populate), status::eventNotHandled);
    // Populate drops the marker, so only the leaf is left.
    EXPECT_EQ(shown.countItems(), 1);
    plugin->postMenuCleanup(instance);
}

// 1000 levels is the deepest chain that still arrives whole.
INSTANTIATE_TEST_SUITE_P(Shapes, NestedMenu,
                         testing::Values(Nesting{1000, 0}, Nesting{600, 2}, Nesting{5, 333}),
                         [](const testing::TestParamInfo<Nesting>& info) {
                             return std::to_string(info.param.depth) + "Deep" +
                                    std::to_string(info.param.width) + "Wide";
                         });

// One level past the limit gives no menu, exactly one log line and no handler.
TEST_F(Finder, AMenuNestedPastTheLimitGivesNoMenuAndOneLogLine) {
    LocalHttpServer server({200, nestedMenu(1001, 0)});
    serverRuns(server.port());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(itemsOf(examine(selection({file("a.txt")}))).empty());
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "Menu description nests deeper than 1000 submenus";
    const auto found = log.find(line);
    ASSERT_NE(found, std::string::npos) << log;
    // Searching again past the first match makes sure the line is written only once.
    EXPECT_EQ(log.find(line, found + 1), std::string::npos) << log;
    EXPECT_EQ(platform::applicationEventHandlerCount(), handlersBefore);
}

struct NamedReply {
    const char* name;
    const char* body;
};
class UnusableReply : public Finder, public testing::WithParamInterface<NamedReply> {};

// The server is asked once, but a reply that cannot be used as a menu installs no handler.
TEST_P(UnusableReply, GivesNoMenu) {
    LocalHttpServer server({200, GetParam().body});
    serverRuns(server.port());
    const Descriptor commands = examine(selection({file("a.txt")}));
    EXPECT_TRUE(itemsOf(commands).empty());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(platform::applicationEventHandlerCount(), handlersBefore);
}

// Covers broken JSON, an empty body, a missing menuItems key, a name of the wrong type and a name
// that is not UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Replies, UnusableReply,
    testing::Values(NamedReply{"NotJson", "{not json"}, NamedReply{"Empty", ""},
                    NamedReply{"NoMenuItems", R"({"items":[]})"},
                    NamedReply{"WrongType", R"({"menuItems":[{"name":1,"action":1}]})"},
                    NamedReply{"NotUtf8", "{\"menuItems\":[{\"name\":\"\xFF\",\"action\":1}]}"}),
    [](const testing::TestParamInfo<NamedReply>& info) { return std::string(info.param.name); });

// An empty item list is still a menu: nothing is appended, yet the helper starts and must be
// cleaned up.
TEST_F(Finder, AnEmptyMenuAppendsNothingAndStartsTheHelper) {
    LocalHttpServer server({200, R"({"menuItems":[]})"});
    serverRuns(server.port());
    const Descriptor commands = examine(selection({file("a.txt")}));
    EXPECT_TRUE(itemsOf(commands).empty());
    EXPECT_EQ(platform::applicationEventHandlerCount(), handlersBefore + 1);
    plugin->postMenuCleanup(instance);
    EXPECT_EQ(platform::applicationEventHandlerCount(), handlersBefore);
}

// The removed file is left out and the order of the others is kept.
TEST_F(Finder, FilesThatAreGoneAreLeftOutOfTheSelection) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    const std::string gone = file("gone.txt");
    const Descriptor context = selection({file("first.txt"), gone, file("last.txt")});
    fs::remove(gone);
    examine(context);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body,
              "action=menuItems&path=" + dir() + "/first.txt&path=" + dir() + "/last.txt");
}

// A single alias and a file URL each count as a selection of one path and give the same request.
// Plain text and a null descriptor send nothing.
TEST_F(Finder, OneAliasOrAFileUrlIsASelectionAndOtherDescriptorsAreNot) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    const std::string path = file("one.txt");
    examine(*platform::aliasDescriptor(path));
    const std::string url = "file://" + path;
    examine(platform::makeDescriptor(platform::desc_type::fileUrl, url.data(), url.size()));
    examine(platform::makeDescriptor(platform::desc_type::text, path.data(), path.size()));
    examine(Descriptor());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "action=menuItems&path=" + path);
    EXPECT_EQ(requests[1].body, requests[0].body);
    // Both successful examines started the helper, and starts nest, so two cleanups are needed to
    // remove the handler.
    plugin->postMenuCleanup(instance);
    plugin->postMenuCleanup(instance);
}

// A null context has no files, so the plug-in logs and sends no action.
TEST_F(Finder, NothingSelectedSendsNoAction) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    const Descriptor nothing;
    testing::internal::CaptureStderr();
    EXPECT_EQ(plugin->handleSelection(instance, &nothing, 3), status::noErr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No files selected"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
}

// Builds a path of exactly 4095 characters and checks it is sent whole. The folders grow by
// 200-character components until the path reaches 3900, and the file name fills the rest, less one
// character for the separator.
TEST_F(Finder, APathOfTheLongestLengthIsKept) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    fs::path deep = root / "files";
    while (deep.string().size() < 3900) deep /= std::string(200, 'd');
    fs::create_directories(deep);
    const std::string longest = (deep / std::string(4095 - deep.string().size() - 1, 'f')).string();
    ASSERT_EQ(longest.size(), 4095u);
    std::ofstream(longest) << "x";
    examine(selection({longest}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "action=menuItems&path=" + longest);
}

// Actions do not check the drive file. The port file is read again for each action, so the second
// action reaches the restarted server and the first server sees no more requests.
TEST_F(Finder, ActionsNeedNoDriveFileAndGoWhereThePortFileSaysNow) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port(), false);
    const Descriptor context = selection({file("a.txt")});
    EXPECT_EQ(plugin->handleSelection(instance, &context, 5), status::noErr);
    ASSERT_EQ(server.waitForRequests(1, kAWhile).size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "action=executeAction&data=5&path=" + dir() + "/a.txt");

    LocalHttpServer restarted({200, menuJson});
    serverRuns(restarted.port(), false);
    plugin->handleSelection(instance, &context, 6);
    ASSERT_EQ(restarted.waitForRequests(1, kAWhile).size(), 1u);
    EXPECT_EQ(restarted.requests()[0].body, "action=executeAction&data=6&path=" + dir() + "/a.txt");
    EXPECT_EQ(server.requests().size(), 1u);
}

// The first action finds no port file and is dropped; the next one reads the file and is sent.
TEST_F(Finder, UntilThePortFileCanBeReadEachRequestTriesAgain) {
    const Descriptor context = selection({file("a.txt")});
    plugin->handleSelection(instance, &context, 1);
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    plugin->handleSelection(instance, &context, 2);
    ASSERT_EQ(server.waitForRequests(1, kAWhile).size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "action=executeAction&data=2&path=" + dir() + "/a.txt");
}

// The file manager asks at every change of the selection; the paths are its
// user's business, and go to the log only when asked for.
TEST_F(Finder, TheSelectionGoesToTheLogOnlyInDebugMode) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    const Descriptor context = selection({file("My File.txt"), file("b.txt")});
    for (const char* debug : {"", "1"}) {
        ::setenv("MISTRANE_CM_DEBUG", debug, 1);
        testing::internal::CaptureStderr();
        examine(context);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("Got files from context: (\"" + dir() + "/My File.txt\", \"" + dir() +
                           "/b.txt\")") != std::string::npos,
                  *debug != '\0')
            << log;
        // With logging off, no path of the selection may appear anywhere in the log.
        EXPECT_EQ(log.find(dir()) != std::string::npos, *debug != '\0') << log;
        plugin->postMenuCleanup(instance);
    }
    ::unsetenv("MISTRANE_CM_DEBUG");
}

// Lines of the log that hold `text`.
std::size_t linesWith(const std::string& log, const std::string& text) {
    // Counts each occurrence. Each new search starts one character past the last match, so no
    // match is counted twice.
    std::size_t count = 0;
    for (auto found = log.find(text); found != std::string::npos; found = log.find(text, found + 1)) {
        ++count;
    }
    return count;
}

struct SlowServer {
    const char* name;
    std::chrono::milliseconds delay;
};
class ASlowServer : public Finder, public testing::WithParamInterface<SlowServer> {};

// The file manager's thread waits a fraction of a second for the menu, then
// goes on without it; a choice does not wait at all, and still arrives.
TEST_P(ASlowServer, CostsNoMenuThisTimeAndDelaysNoChoice) {
    // The delay holds back the reply, covering both a late reply and one that never comes.
    LocalHttpServer menuServer(test_support::Reply{.body = menuJson, .delay = GetParam().delay});
    serverRuns(menuServer.port());
    const Descriptor context = selection({file("a.txt")});
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(itemsOf(examine(context)).empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(linesWith(log, "Menu request failed: no answer in time"), 1u) << log;
    EXPECT_EQ(platform::applicationEventHandlerCount(), handlersBefore);

    LocalHttpServer actionServer(test_support::Reply{.body = "", .delay = GetParam().delay});
    serverRuns(actionServer.port());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plugin->handleSelection(instance, &context, 4), status::noErr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const auto requests = actionServer.waitForRequests(1, kAWhile);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "action=executeAction&data=4&path=" + dir() + "/a.txt");
}

INSTANTIATE_TEST_SUITE_P(Delays, ASlowServer,
                         testing::Values(SlowServer{"AnswersAfterFiveSeconds", std::chrono::seconds(5)},
                                         SlowServer{"NeverAnswers", std::chrono::hours(1)}),
                         [](const testing::TestParamInfo<SlowServer>& info) {
                             return std::string(info.param.name);
                         });

// The port file is read again at each menu, so a restarted server on a new port is found. While
// nothing listens, two failed tries give only one log line.
TEST_F(Finder, AServerThatMovesToANewPortIsFoundAtTheNextMenu) {
    const Descriptor context = selection({file("a.txt")});
    {
        LocalHttpServer first({200, menuJson});
        serverRuns(first.port());
        EXPECT_EQ(itemsOf(examine(context)).size(), 3u);
        plugin->postMenuCleanup(instance);
    }
    // Gone for a moment: nothing to show, and one line says why.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(itemsOf(examine(context)).empty());
    EXPECT_TRUE(itemsOf(examine(context)).empty());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(linesWith(log, "Menu request failed: nothing listens on the server's port"), 1u) << log;

    LocalHttpServer restarted({200, menuJson});
    serverRuns(restarted.port());
    EXPECT_EQ(itemsOf(examine(context)).size(), 3u);
    EXPECT_EQ(restarted.requests().size(), 1u);
    plugin->postMenuCleanup(instance);
}

// An empty port file counts as no server and logs nothing about the port. Appending the digits
// makes the next examine send its request.
TEST_F(Finder, AnEmptyPortFileIsNoServerUntilThePortIsWritten) {
    LocalHttpServer server({200, menuJson});
    std::ofstream(serverFolder / "drive");
    std::ofstream(serverFolder / "port").flush();
    const Descriptor context = selection({file("a.txt")});
    testing::internal::CaptureStderr();
    EXPECT_TRUE(itemsOf(examine(context)).empty());
    EXPECT_EQ(plugin->handleSelection(instance, &context, 1), status::noErr);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Server port"), std::string::npos);

    std::ofstream(serverFolder / "port", std::ios::app) << server.port();
    EXPECT_EQ(itemsOf(examine(context)).size(), 3u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "action=menuItems&path=" + dir() + "/a.txt");
    plugin->postMenuCleanup(instance);
}

// Each item of the menu is built on the file manager's thread.
std::string flatMenu(std::size_t items, std::size_t nameLength) {
    // Each item is {"name":"<nameLength n's>","action":1}, which is 122 bytes for 100-character
    // names, and every item but the first adds a comma.
    std::string json = R"({"menuItems":[)";
    for (std::size_t i = 0; i < items; ++i) {
        json += (i == 0 ? "" : ",") + std::string(R"({"name":")") + std::string(nameLength, 'n') +
                R"(","action":1})";
    }
    return json + "]}";
}

struct BigMenu {
    const char* name;
    std::size_t items;
    std::size_t nameLength;
    const char* logLine;  // none: the menu is shown
};
class ABigMenu : public Finder, public testing::WithParamInterface<BigMenu> {};

// A menu within the caps shows every item. A menu past either cap gives no items and exactly one
// log line.
TEST_P(ABigMenu, IsShownUpToTheCapsAndPastThemIsNoMenuAndOneLogLine) {
    const BigMenu& menu = GetParam();
    LocalHttpServer server({200, flatMenu(menu.items, menu.nameLength)});
    serverRuns(server.port());
    testing::internal::CaptureStderr();
    const auto items = itemsOf(examine(selection({file("a.txt")})));
    const std::string log = testing::internal::GetCapturedStderr();
    if (menu.logLine == nullptr) {
        EXPECT_EQ(items.size(), menu.items);
    } else {
        EXPECT_TRUE(items.empty());
        EXPECT_EQ(linesWith(log, menu.logLine), 1u) << log;
    }
    plugin->postMenuCleanup(instance);
}

// 2000 items is the most that can be shown and 2001 is too many. 500 items of 100-character names
// make a reply of 61515 bytes, which passes, while 600 make 73815 bytes, which is too large. The
// 160000-item reply is beyond sixteen mebibytes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ABigMenu,
    testing::Values(BigMenu{"MostItems", 2000, 1, nullptr},
                    BigMenu{"OneItemTooMany", 2001, 1, "Menu description holds more than 2000 items"},
                    BigMenu{"LargestReply", 500, 100, nullptr},
                    BigMenu{"ReplyTooLarge", 600, 100, "Menu request failed: the reply is too large"},
                    BigMenu{"SixteenMebibytes", 160000, 100,
                            "Menu request failed: the reply is too large"}),
    [](const testing::TestParamInfo<BigMenu>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mistrane::test
