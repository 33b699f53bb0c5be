#pragma once
// The contextual-menu plug-in that the file manager's extension hosts: its
// bundle opened through our plug-in host, one instance made by the bundle's
// factory for the contextual-menu type, and its three operations.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/descriptor.h"

namespace platform {
struct ContextualMenuInterface;
}

namespace platform::nautilus {

class LoadedPlugin {
  public:
    // None, with one log line, when the bundle or an instance cannot be had.
    static std::shared_ptr<LoadedPlugin> load(const std::filesystem::path& bundle);
    ~LoadedPlugin();

    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // The plug-in's items for the selection; the items it appended stay even
    // when it reports a failure, as they would in the file manager's list.
    Descriptor examine(const Descriptor& context);
    void handleSelection(const Descriptor& context, std::int32_t commandId);
    void postMenuCleanup();

  private:
    explicit LoadedPlugin(void* instance);
    void* instance_;
    const ContextualMenuInterface* interface_;
};

}  // namespace platform::nautilus
