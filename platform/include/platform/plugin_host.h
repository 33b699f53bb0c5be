#pragma once
// The plug-in host: factories by UUID, the count of live instances per
// factory, and bundles whose Contents/Info.plist registers factories for
// plug-in types. A bundle's library is loaded when a factory of it is first
// asked for an instance, and stays loaded for the life of the process.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uuid.h"

namespace platform {

inline constexpr Uuid iUnknownUuid = uuidLiteral("00000000-0000-0000-C000-000000000046");

// A plug-in's factory function, exported by name from the bundle's library.
using PlugInFactoryFunction = void* (*)(void* allocator, const Uuid* typeId);

void addInstanceForFactory(const Uuid& factoryId);
void removeInstanceForFactory(const Uuid& factoryId);
int instanceCountForFactory(const Uuid& factoryId);

class Bundle {
  public:
    // Reads the bundle's Info.plist; none when it cannot be read or names no
    // identifier. The bundle is then known by its identifier.
    static std::shared_ptr<Bundle> open(const std::filesystem::path& directory);
    ~Bundle();

    const std::string& identifier() const { return identifier_; }
    // The factories the bundle registers for a type, in its Info.plist's order.
    std::vector<Uuid> factoriesForType(const Uuid& typeId) const;
    // Loads the library and calls the factory's function for the type; none
    // when the factory is unknown or its library or function cannot be had.
    void* createInstance(const Uuid& factoryId, const Uuid& typeId);

    struct Contents;

  private:
    explicit Bundle(std::unique_ptr<Contents> contents);
    std::string identifier_;
    std::unique_ptr<Contents> contents_;
};

// A bundle opened in this process, by its identifier; none when not open.
Bundle* bundleWithIdentifier(std::string_view identifier);

}  // namespace platform
