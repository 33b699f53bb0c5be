// Showing a file in the desktop's file manager: the file managers take the
// request on the session bus (org.freedesktop.FileManager1.ShowItems).
#include <filesystem>
#include <string>

#include "dbus/bus.h"
#include "platform/log.h"
#include "platform/workspace.h"

namespace platform::workspace {
namespace {

constexpr char kFileManager[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";

dbus::MissingService& missingFileManager() {
    static auto* missing = new dbus::MissingService;
    return *missing;
}

// The path as a file URI; empty when it has none (not a path).
std::string fileUri(const String& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(toUtf8(path), error);
    if (error) return {};
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string text = uri;
    g_free(uri);
    return text;
}

}  // namespace

bool selectFile(const MaybeString& path, const MaybeString&) {
    if (!path || path->empty()) return false;
    const std::string uri = fileUri(*path);
    if (uri.empty()) return false;
    const auto bus = dbus::Connection::to(dbus::BusKind::session);
    if (!bus) return false;
    const gchar* items[] = {uri.c_str(), nullptr};
    const dbus::Reply reply = bus->call(kFileManager, kFileManagerPath, kFileManager, "ShowItems",
                                        g_variant_new("(^ass)", items, ""), nullptr);
    if (!reply) {
        missingFileManager().missing("No file manager on the session bus: " + reply.error);
        return false;
    }
    missingFileManager().found();
    return true;
}

}  // namespace platform::workspace
