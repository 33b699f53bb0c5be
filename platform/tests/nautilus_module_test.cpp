// The extension module as the file manager uses it: loaded from its file into
// a type module, its listed provider asked for the items of a selection of
// real files, and an item activated, against a local HTTP server that plays
// the Pelloran server. The module hosts the real contextual-menu plug-in.
#include <gmodule.h>
#include <gtest/gtest.h>
#include <nautilus-extension.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "local_http_server.h"
#include "scratch_folder.h"
#include "server_home.h"

namespace {

namespace fs = std::filesystem;
using test_support::closedPort;
using test_support::LocalHttpServer;

// Long enough for a request sent in the background to arrive on any machine.
constexpr std::chrono::seconds kAWhile{20};

// A type module that loads the extension the way the file manager does.
struct HostModule {
    // The parent instance must come first so that the struct can be cast to and from GTypeModule.
    GTypeModule parent;
    // Filled by loadExtension from the extension's exported function; unloadExtension calls it.
    void (*shutdown)();
    // Filled by loadExtension; SetUpTestSuite calls it to learn the types the extension
    // registered.
    void (*listTypes)(const GType**, int*);
};
struct HostModuleClass {
    GTypeModuleClass parent;
};

gboolean loadExtension(GTypeModule* module) {
    // Lazy binding resolves symbols on first call, and local binding keeps them out of the global
    // symbol namespace.
    GModule* library = g_module_open(NAUTILUS_MODULE, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (library == nullptr) return FALSE;
    auto* host = reinterpret_cast<HostModule*>(module);
    gpointer initialize = nullptr;
    gpointer shutdown = nullptr;
    gpointer listTypes = nullptr;
    // All three entry points must be present. If any is missing, the load fails before initialize
    // runs.
    if (!g_module_symbol(library, "nautilus_module_initialize", &initialize) ||
        !g_module_symbol(library, "nautilus_module_shutdown", &shutdown) ||
        !g_module_symbol(library, "nautilus_module_list_types", &listTypes)) {
        return FALSE;
    }
    host->shutdown = reinterpret_cast<void (*)()>(shutdown);
    host->listTypes = reinterpret_cast<void (*)(const GType**, int*)>(listTypes);
    // initialize runs last and receives this module, so the extension registers its types against
    // it.
    reinterpret_cast<void (*)(GTypeModule*)>(initialize)(module);
    return TRUE;
}

// Called by GTypeModule when its use count drops to zero.
void unloadExtension(GTypeModule* module) { reinterpret_cast<HostModule*>(module)->shutdown(); }

GType hostModuleType() {
    // The function-local static registers the type once, on the first call. The class init points
    // GTypeModule's load and unload at the two functions above.
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(HostModuleClass);
        info.class_init = [](gpointer table, gpointer) {
            auto* moduleClass = static_cast<GTypeModuleClass*>(table);
            moduleClass->load = loadExtension;
            moduleClass->unload = unloadExtension;
        };
        info.instance_size = sizeof(HostModule);
        return g_type_register_static(G_TYPE_TYPE_MODULE, "TestHostModule", &info, GTypeFlags{});
    }();
    return type;
}

// The file manager's file-info objects, as far as a menu provider reads them.
struct FakeFileInfo {
    GObject parent;
    // Set by itemsFor right after creation, which hands over its reference; finalize releases it.
    GFile* location;
};
struct FakeFileInfoClass {
    GObjectClass parent;
};

GType fakeFileInfoType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(FakeFileInfoClass);
        info.class_init = [](gpointer table, gpointer) {
            static_cast<GObjectClass*>(table)->finalize = [](GObject* object) {
                g_object_unref(reinterpret_cast<FakeFileInfo*>(object)->location);
            };
        };
        info.instance_size = sizeof(FakeFileInfo);
        const GType registered =
            g_type_register_static(G_TYPE_OBJECT, "TestFakeFileInfo", &info, GTypeFlags{});
        GInterfaceInfo fileInfo{};
        fileInfo.interface_init = [](gpointer table, gpointer) {
            static_cast<NautilusFileInfoInterface*>(table)->get_location =
                [](NautilusFileInfo* file) {
                    // get_location hands out a new reference for the caller to release.
                    return G_FILE(g_object_ref(reinterpret_cast<FakeFileInfo*>(file)->location));
                };
        };
        // The file-info interface lets the provider read these objects as the file manager's
        // files.
        g_type_add_interface_static(registered, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
        return registered;
    }();
    return type;
}

// An item as shown: its label, whether it can be chosen, its submenu.
struct Shown {
    std::string label;
    bool sensitive = true;
    std::vector<Shown> submenu;
    NautilusMenuItem* item = nullptr;

    // item is left out of the comparison, so expected trees built without items compare equal.
    bool operator==(const Shown& other) const {
        return label == other.label && sensitive == other.sensitive && submenu == other.submenu;
    }
};

// Reads each item's label, sensitivity and submenu through GObject properties, recursing into
// submenus. g_object_get hands back a copied label and a referenced menu, and both are released
// here.
std::vector<Shown> shownItems(GList* items) {
    std::vector<Shown> shown;
    for (GList* entry = items; entry != nullptr; entry = entry->next) {
        auto* item = NAUTILUS_MENU_ITEM(entry->data);
        gchar* label = nullptr;
        gboolean sensitive = FALSE;
        NautilusMenu* menu = nullptr;
        g_object_get(item, "label", &label, "sensitive", &sensitive, "menu", &menu, nullptr);
        Shown one{label != nullptr ? label : "", sensitive != FALSE, {}, item};
        g_free(label);
        if (menu != nullptr) {
            GList* children = nautilus_menu_get_items(menu);
            one.submenu = shownItems(children);
            nautilus_menu_item_list_free(children);  // the menu still holds them
            g_object_unref(menu);
        }
        shown.push_back(std::move(one));
    }
    return shown;
}

Shown plain(const std::string& label) { return {label, true, {}, nullptr}; }
// A separator is expected to have an empty label and to be insensitive.
Shown separator() { return {"", false, {}, nullptr}; }
Shown submenu(const std::string& label, std::vector<Shown> items) {
    return {label, true, std::move(items), nullptr};
}

// The server's reply: an Upload item, a separator, and a two-level Share submenu. Each action
// number comes back as the data field when that item is activated.
constexpr char menuJson[] = R"({"menuItems":[
    {"name":"Upload","action":3},
    {"name":"","action":0,"type":"-"},
    {"name":"Share","menuItems":[
        {"name":"Copy Link","action":7},
        {"name":"","action":0,"type":"-"},
        {"name":"More","menuItems":[{"name":"By Mail","action":9,"type":"mail"}]}]}]})";

class FileManager : public testing::Test {
  protected:
    // The module is loaded once for the whole suite. g_type_module_use triggers loadExtension, and
    // exactly one menu-provider type is expected.
    static void SetUpTestSuite() {
        module = G_TYPE_MODULE(g_object_new(hostModuleType(), nullptr));
        ASSERT_TRUE(g_type_module_use(module));
        const GType* types = nullptr;
        int count = 0;
        reinterpret_cast<HostModule*>(module)->listTypes(&types, &count);
        ASSERT_EQ(count, 1);
        ASSERT_TRUE(g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER));
        provider = NAUTILUS_MENU_PROVIDER(g_object_new(types[0], nullptr));
    }

    // As the file manager quits: the module releases the plug-in.
    static void TearDownTestSuite() {
        // The provider is released before the module's use count drops, and dropping that count
        // calls unloadExtension.
        g_object_unref(provider);
        g_type_module_unuse(module);
    }

    void SetUp() override {
        // A canonical path makes the paths that the plug-in sends comparable with dir().
        root = fs::canonical(scratch.path());
        serverFolder = test_support::makeServerHome(root);
    }

    void TearDown() override {
        // Each item collected by itemsFor holds a reference that is released here.
        for (GList* entry = items; entry != nullptr; entry = entry->next) g_object_unref(entry->data);
        g_list_free(items);
    }

    // Writes the server's files with the given port, so the plug-in treats the server as running.
    void serverRuns(int port) { test_support::writeServerFiles(serverFolder, port); }

    // Writes the file with its own name as content and returns a new GFile, whose reference
    // itemsFor takes over.
    GFile* file(const std::string& name) {
        const fs::path path = root / "files" / name;
        std::ofstream(path) << name;
        return g_file_new_for_path(path.c_str());
    }

    // Asks the provider for the selection's items; they live until the test ends.
    std::vector<Shown> itemsFor(const std::vector<GFile*>& selection) {
        GList* files = nullptr;
        for (GFile* location : selection) {
            auto* info = static_cast<FakeFileInfo*>(g_object_new(fakeFileInfoType(), nullptr));
            // The info takes over the GFile reference, and finalize drops it when the list is
            // freed below.
            info->location = location;
            files = g_list_append(files, info);
        }
        // The infos are freed right after this call, so anything the items need later, such as the
        // paths sent on activation, must already be held by the provider.
        GList* fresh = nautilus_menu_provider_get_file_items(provider, files);
        g_list_free_full(files, g_object_unref);
        std::vector<Shown> shown = shownItems(fresh);
        // The returned items are kept until TearDown, so the item pointers in Shown stay valid.
        items = g_list_concat(items, fresh);
        return shown;
    }

    std::string dir() const { return (root / "files").string(); }

    // Shared by every test in the suite and set once in SetUpTestSuite.
    static inline GTypeModule* module = nullptr;
    static inline NautilusMenuProvider* provider = nullptr;
    ScratchFolder scratch{"mistrane-nautilus"};
    fs::path root;
    fs::path serverFolder;
    GList* items = nullptr;
};

TEST_F(FileManager, ShowsTheServersMenuTreeAndSendsTheChosenActionWithThePaths) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    // The names hold a space, reserved form characters and a two-byte UTF-8 character, to check
    // how each path is encoded.
    const auto shown = itemsFor({file("My File.txt"), file("a&b=c;d.txt"), file("Caf\xC3\xA9.txt")});
    // Each file becomes its own percent-encoded path field, in selection order.
    const std::string fields = "path=" + dir() + "/My%20File.txt&path=" + dir() +
                               "/a%26b%3Dc%3Bd.txt&path=" + dir() + "/Caf%C3%A9.txt";

    // Every submenu completed: the plug-in's own marker items are gone.
    EXPECT_EQ(shown, (std::vector<Shown>{
                         plain("Upload"), separator(),
                         submenu("Share", {plain("Copy Link"), separator(),
                                           submenu("More", {plain("By Mail")})})}));
    // Building the menu costs exactly one menuItems request.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/actions");
    EXPECT_EQ(requests[0].body, "action=menuItems&" + fields);

    ASSERT_EQ(shown.size(), 3u);
    // Index 2 is Share, its item 2 is More, and More's only item is By Mail with action 9.
    nautilus_menu_item_activate(shown[2].submenu.at(2).submenu.at(0).item);
    // Activation sends its request in the background, so the test waits for it.
    requests = server.waitForRequests(2, kAWhile);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, "action=executeAction&data=9&" + fields);
    nautilus_menu_item_activate(shown[0].item);
    requests = server.waitForRequests(3, kAWhile);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].body, "action=executeAction&data=3&" + fields);
}

// The file manager asks at every change of the selection, on its main
// thread: a server that never answers costs it a fraction of a second and
// the items, and a choice costs it nothing.
TEST_F(FileManager, AServerThatNeverAnswersHoldsTheFileManagerUpAFractionOfASecond) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    const auto shown = itemsFor({file("a.txt")});
    ASSERT_EQ(shown.size(), 3u);

    // The first server answered, so items exist. The second delays its reply by an hour, and
    // activating an item must still return within a second.
    LocalHttpServer silent(test_support::Reply{.body = menuJson, .delay = std::chrono::hours(1)});
    serverRuns(silent.port());
    auto start = std::chrono::steady_clock::now();
    nautilus_menu_item_activate(shown[0].item);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const auto requests = silent.waitForRequests(1, kAWhile);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "action=executeAction&data=3&path=" + dir() + "/a.txt");

    // With the silent server, each new selection must give no items and must come back in under
    // two seconds.
    for (const char* name : {"b.txt", "c.txt"}) {
        start = std::chrono::steady_clock::now();
        EXPECT_TRUE(itemsFor({file(name)}).empty()) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << name;
    }
}

TEST_F(FileManager, FilesThatAreNotLocalAreLeftOut) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    const auto shown =
        itemsFor({g_file_new_for_uri("sftp://example.invalid/remote.txt"), file("local.txt")});
    EXPECT_EQ(shown.size(), 3u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "action=menuItems&path=" + dir() + "/local.txt");
}

TEST_F(FileManager, ASelectionWithNoLocalFileGivesNoItemsAndAsksNothing) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    EXPECT_TRUE(itemsFor({g_file_new_for_uri("sftp://example.invalid/remote.txt")}).empty());
    // An empty selection also sends no request.
    EXPECT_TRUE(itemsFor({}).empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileManager, AServerThatIsNotThereGivesNoItems) {
    // Nothing listens on the port, so the request fails and no items are shown.
    serverRuns(closedPort());
    EXPECT_TRUE(itemsFor({file("a.txt")}).empty());
}

TEST_F(FileManager, AServerThatIsNotStartedIsNotAsked) {
    LocalHttpServer server({200, menuJson});
    // Only the port file is written, not the other files that serverRuns writes, and the plug-in
    // then does not contact the server.
    std::ofstream(serverFolder / "port") << server.port();
    EXPECT_TRUE(itemsFor({file("a.txt")}).empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileManager, AChoiceAfterTheFileIsGoneSendsNothing) {
    LocalHttpServer server({200, menuJson});
    serverRuns(server.port());
    const auto shown = itemsFor({file("gone.txt")});
    ASSERT_EQ(shown.size(), 3u);
    fs::remove(root / "files/gone.txt");
    nautilus_menu_item_activate(shown[0].item);
    // The file is gone before activation, so the menuItems request remains the only one.
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
