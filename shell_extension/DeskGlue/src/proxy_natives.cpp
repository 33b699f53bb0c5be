// Proxy discovery for com.vantry.os.DeskGlue: the proxies that the system's
// settings offer for a URL.
#include <jni.h>

#include "jni_support/java_strings.h"
#include "jni_support/native_boundary.h"
#include "platform/proxy_settings.h"
#include "platform/url.h"
#include "proxy_list.h"

extern "C" {

// The script is fetched and run anew on every call; the calling thread waits
// for both, each within its limits.
JNIEXPORT jobjectArray JNICALL Java_com_vantry_os_DeskGlue_findProxySettings(JNIEnv* env, jclass,
                                                                             jstring url) {
    return jni::guardInPool("findProxySettings", jni::kFailedObject, [&]() -> jobjectArray {
        const platform::MaybeString text = jni::fromJavaString(env, url);
        if (!text) return nullptr;
        const auto target = platform::parseUrl(platform::toUtf8(*text));
        if (!target) return nullptr;
        const platform::ProxySettings settings = platform::proxySettings();
        std::vector<platform::MaybeString> list = deskglue::manualProxyList(settings);
        if (settings.autoConfigEnabled && settings.autoConfigUrl) {
            if (const auto script = platform::textAtUrl(*settings.autoConfigUrl)) {
                if (const auto proxies =
                        platform::proxiesFromAutoConfigurationScript(*script, *target)) {
                    deskglue::appendScriptProxies(list, *proxies);
                }
            }
        }
        return jni::toJavaStringArray(env, list);
    });
}

}  // extern "C"
