// Whether the process's real user belongs to a group, named in modified UTF-8.
#include <grp.h>
#include <jni.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "jni_support/native_boundary.h"
#include "jni_support/scoped_string_chars.h"
#include "platform/group_membership.h"

namespace {

// The group's id; the name's characters are released before the id is used.
// The reentrant lookup, as the server calls from several threads at once.
std::optional<gid_t> groupNamed(JNIEnv* env, jstring name) {
    const jni::ScopedUtfChars chars(env, name);
    if (!chars) return std::nullopt;
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    while (getgrnam_r(chars.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found) return std::nullopt;
    return found->gr_gid;
}

}  // namespace

extern "C" JNIEXPORT jboolean JNICALL
Java_com_vantry_os_DeskGlue_isMemberOfGroup(JNIEnv* env, jclass, jstring name) noexcept {
    return jni::guard("isMemberOfGroup", jni::kFailedBoolean, [&]() -> jboolean {
        const std::optional<gid_t> group = groupNamed(env, name);
        if (!group) return JNI_FALSE;
        return platform::isMemberOfGroup(getuid(), *group);
    });
}
