/*
 * Reads the GNOME desktop's proxy settings through GSettings. The "mode" key decides what is
 * filled: in "manual" mode each kind's host and port come from its own child schema, and in "auto"
 * mode the autoconfig URL is read. Every schema is looked up before it is opened.
 */
#include "proxy_gsettings.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace platform {
namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, ObjectUnref>;

struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};
using Text = std::unique_ptr<gchar, Free>;

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};

// Never ask GSettings for a schema it does not have: that aborts the process.
bool schemaInstalled(const std::string& id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    // TRUE lets the lookup search the parent schema sources as well.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id.c_str(), TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
}

std::string stringValue(GSettings* settings, const char* key) {
    const Text value(g_settings_get_string(settings, key));
    // The string is newly allocated and freed by Text; a null result becomes "".
    return value ? value.get() : "";
}

// In manual mode a kind of proxy is on when it has a host.
ManualProxy manualProxy(const char* kind) {
    const std::string id = std::string(kProxySchema) + "." + kind;
    if (!schemaInstalled(id)) return {};
    const Settings settings(g_settings_new(id.c_str()));
    const std::string host = stringValue(settings.get(), "host");
    if (host.empty()) return {};
    // An IPv6 address gets its brackets, so that "host:port" stays readable.
    const bool bare6 = host.find(':') != std::string::npos && host.front() != '[';
    ManualProxy proxy{.enabled = true,
                      .host = fromUtf8Lenient(bare6 ? "[" + host + "]" : host),
                      .port = std::nullopt};
    const int port = g_settings_get_int(settings.get(), "port");
    // A port of 0 or one out of range leaves the port unset while the proxy stays enabled.
    if (port > 0 && port <= 65535) proxy.port = port;
    return proxy;
}

}  // namespace

std::optional<ProxySettings> desktopProxySettings() {
    if (!schemaInstalled(kProxySchema)) return std::nullopt;
    const Settings settings(g_settings_new(kProxySchema));
    const std::string mode = stringValue(settings.get(), "mode");
    const std::unique_ptr<GVariant, VariantUnref> chosen(
        g_settings_get_user_value(settings.get(), "mode"));
    // The user value is null while mode is at its default. So only an untouched "none" gives
    // nullopt, while a "none" the user chose yields settings with nothing enabled.
    if (!chosen && mode == "none") return std::nullopt;
    ProxySettings proxies;
    if (mode == "manual") {
        proxies.http = manualProxy("http");
        proxies.socks = manualProxy("socks");
        proxies.https = manualProxy("https");
        proxies.ftp = manualProxy("ftp");
    } else if (mode == "auto") {
        proxies.autoConfigEnabled = true;
        const std::string url = stringValue(settings.get(), "autoconfig-url");
        // Auto mode with an empty URL still enables autoconfiguration, just without a URL.
        if (!url.empty()) proxies.autoConfigUrl = fromUtf8Lenient(url);
    }
    return proxies;
}

}  // namespace platform
