/*
 * Opens plug-in bundles by reading their Contents/Info.plist into factory and type tables. It
 * loads the library from Contents/MacOS only when an instance is first made, and it calls the
 * named factory function found through dlsym. A process-wide registry, guarded by one mutex, maps
 * bundle identifiers to weak bundle pointers and keeps per-factory instance counts. Bundle::open
 * registers each bundle it makes, and the destructor removes the entry only if no newer bundle
 * took it.
 */
#include "platform/plugin_host.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "info_plist.h"
#include "platform/log.h"

namespace platform {

struct Bundle::Contents {
    std::string identifier;
    std::filesystem::path library;
    std::vector<std::pair<Uuid, std::string>> factories;  // factory -> function name
    std::vector<std::pair<Uuid, Uuid>> types;             // type -> factory
    // The dlopen handle is null until createInstance first loads the library and is never closed
    // afterward.
    void* handle = nullptr;
};

namespace {

struct Registry {
    std::mutex lock;
    std::vector<std::pair<Uuid, int>> instances;
    // Weak pointers mean the registry never keeps a bundle alive; std::less<> lets lookups take a
    // string_view without building a std::string.
    std::map<std::string, std::weak_ptr<Bundle>, std::less<>> bundles;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// The value element that follows <key>name</key> in a property-list <dict>.
pugi::xml_node valueFor(const pugi::xml_node& dict, std::string_view name) {
    for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key")) {
        // Only the first matching key counts; a missing key or a null dict gives a null node,
        // whose text reads as empty.
        if (name == key.text().get()) return key.next_sibling();
    }
    return {};
}

// Every <key> of a <dict> with the value element that follows it.
template <typename Visit>
void forEachEntry(const pugi::xml_node& dict, Visit&& visit) {
    for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key")) {
        visit(std::string_view(key.text().get()), key.next_sibling());
    }
}

std::optional<Bundle::Contents> readInfo(const std::filesystem::path& directory) {
    pugi::xml_document document;
    const auto info = directory / "Contents" / "Info.plist";
    if (!detail::loadInfoPlist(document, info)) return std::nullopt;
    const pugi::xml_node top = document.child("plist").child("dict");
    Bundle::Contents contents;
    contents.identifier = valueFor(top, "CFBundleIdentifier").text().get();
    const std::string executable = valueFor(top, "CFBundleExecutable").text().get();
    // A bundle without an identifier or an executable name is refused, so later code can rely on
    // both being set.
    if (contents.identifier.empty() || executable.empty()) return std::nullopt;
    contents.library = directory / "Contents" / "MacOS" / executable;
    forEachEntry(valueFor(top, "CFPlugInFactories"),
                 [&](std::string_view key, pugi::xml_node value) {
                     // Keys that do not parse as UUIDs are dropped rather than failing the whole
                     // bundle.
                     if (auto factory = parseUuid(key))
                         contents.factories.emplace_back(*factory, value.text().get());
                 });
    forEachEntry(valueFor(top, "CFPlugInTypes"), [&](std::string_view key, pugi::xml_node value) {
        const auto type = parseUuid(key);
        if (!type) return;
        // Each type lists its factories as string elements; a type with three valid ones adds
        // three type-factory pairs.
        for (pugi::xml_node item = value.child("string"); item;
             item = item.next_sibling("string")) {
            if (auto factory = parseUuid(item.text().get()))
                contents.types.emplace_back(*type, *factory);
        }
    });
    return contents;
}

}  // namespace

void addInstanceForFactory(const Uuid& factoryId) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (auto& [factory, count] : r.instances) {
        if (factory == factoryId) {
            ++count;
            return;
        }
    }
    // The first instance of a factory adds an entry with count 1; later instances only increment
    // it.
    r.instances.emplace_back(factoryId, 1);
}

void removeInstanceForFactory(const Uuid& factoryId) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (auto& [factory, count] : r.instances) {
        // Counts stop at zero and entries are never erased, so an extra removal is ignored.
        if (factory == factoryId && count > 0) --count;
    }
}

int instanceCountForFactory(const Uuid& factoryId) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const auto& [factory, count] : r.instances) {
        if (factory == factoryId) return count;
    }
    return 0;
}

Bundle::Bundle(std::unique_ptr<Contents> contents)
    : identifier_(contents->identifier), contents_(std::move(contents)) {}

// The library stays loaded: instances it made may outlive the bundle object.
Bundle::~Bundle() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const auto found = r.bundles.find(identifier_);
    // By the time this destructor runs, the registry's weak pointer to this bundle has expired. An
    // entry that has not expired belongs to a bundle opened later with the same identifier, so it
    // is left in place.
    if (found != r.bundles.end() && found->second.expired()) r.bundles.erase(found);
}

std::shared_ptr<Bundle> Bundle::open(const std::filesystem::path& directory) {
    auto contents = readInfo(directory);
    if (!contents) {
        log("Cannot read the bundle at " + directory.string());
        return nullptr;
    }
    std::shared_ptr<Bundle> bundle(new Bundle(std::make_unique<Contents>(std::move(*contents))));
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // A second open of the same identifier replaces the older entry.
    r.bundles[bundle->identifier()] = bundle;
    return bundle;
}

std::vector<Uuid> Bundle::factoriesForType(const Uuid& typeId) const {
    std::vector<Uuid> factories;
    for (const auto& [type, factory] : contents_->types) {
        if (type == typeId) factories.push_back(factory);
    }
    return factories;
}

void* Bundle::createInstance(const Uuid& factoryId, const Uuid& typeId) {
    const std::string* function = nullptr;
    for (const auto& [factory, name] : contents_->factories) {
        // There is no break: if a factory UUID appears twice, the last entry's function name is
        // used.
        if (factory == factoryId) function = &name;
    }
    if (function == nullptr) return nullptr;
    if (contents_->handle == nullptr) {
        // RTLD_NOW makes unresolved symbols fail here rather than on a later call; RTLD_LOCAL
        // keeps the plug-in's symbols out of the global namespace.
        contents_->handle = ::dlopen(contents_->library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (contents_->handle == nullptr) {
            log(std::string("Cannot load the plug-in library: ") + ::dlerror());
            return nullptr;
        }
    }
    const auto make =
        reinterpret_cast<PlugInFactoryFunction>(::dlsym(contents_->handle, function->c_str()));
    if (make == nullptr) {
        log("The plug-in has no factory function " + *function);
        return nullptr;
    }
    return make(nullptr, &typeId);
}

Bundle* bundleWithIdentifier(std::string_view identifier) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const auto found = r.bundles.find(identifier);
    if (found == r.bundles.end()) return nullptr;
    return found->second.lock().get();
}

}  // namespace platform
