// Privileged launch: starts a program (elevo) with root's effective user id
// once an administrator has allowed it. Strings cross as modified UTF-8.
#include <jni.h>
#include <stdlib.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "jni_support/java_paths.h"
#include "jni_support/native_boundary.h"
#include "jni_support/scoped_local_ref.h"
#include "platform/argument_vector.h"
#include "platform/authorization.h"
#include "platform/log.h"
#include "platform/temporary_files.h"

namespace {

// A string's modified UTF-8 bytes; none for a null string, a failed fetch or
// a string that names no file (the tool and its arguments are paths).
std::optional<std::string> utfBytes(JNIEnv* env, jstring string) {
    const jni::ScopedUtfPath chars(env, string);
    if (!chars) return std::nullopt;
    return std::string(chars.c_str());
}

// The arguments in order; none when the array or one of its elements is null.
std::optional<std::vector<std::string>> argumentBytes(JNIEnv* env, jobjectArray arguments) {
    if (!arguments) return std::nullopt;
    std::vector<std::string> result;
    const jsize count = env->GetArrayLength(arguments);
    for (jsize i = 0; i < count; ++i) {
        const jni::ScopedLocalRef<jstring> element(
            env, static_cast<jstring>(env->GetObjectArrayElement(arguments, i)));
        auto bytes = utfBytes(env, element.get());
        if (!bytes) return std::nullopt;
        result.push_back(std::move(*bytes));
    }
    return result;
}

bool canMakeTemporaryFile() { return platform::temporaryFile() != nullptr; }

// The started program and the tools it runs need somewhere to put temporary
// files; TMPDIR is moved, for the whole process, to a folder where one can be
// made.
void ensureTemporaryFiles() {
    if (canMakeTemporaryFile()) return;
    for (const auto& folder : {platform::temporaryDirectory(), platform::homeDirectory()}) {
        if (!folder) continue;
        setenv("TMPDIR", platform::toUtf8(*folder).c_str(), 1);
        if (canMakeTemporaryFile()) return;
    }
    platform::log("Can't create tmp files at all!");
}

}  // namespace

extern "C" JNIEXPORT jboolean JNICALL Java_com_vantry_os_DeskGlue_executeWithElevatedPrivs(
    JNIEnv* env, jclass, jstring toolPath, jobjectArray arguments) {
    return jni::guardInPool("executeWithElevatedPrivs", jni::kFailedBoolean, [&]() -> jboolean {
        const auto tool = utfBytes(env, toolPath);
        auto toolArguments = argumentBytes(env, arguments);
        if (!tool || !toolArguments) return JNI_FALSE;

        ensureTemporaryFiles();

        const auto authorization = platform::Authorization::create();
        if (!authorization) {
            platform::log("Authorization not successful, update failed");
            return JNI_FALSE;
        }
        auto vector = platform::argumentVector(*toolArguments);
        if (!authorization->copyRight(platform::kAdminRight, tool->c_str(), vector.data())) {
            platform::log("AuthorizationCopyRights failed");
            return JNI_FALSE;
        }
        platform::FileStream pipe;
        const int status = authorization->executeWithPrivileges(tool->c_str(), vector.data(), pipe);
        // Nothing is said to the program or read from it.
        pipe.reset();
        // Refused when the program was to start as root: a refusal like the first.
        if (status == EPERM) platform::log("AuthorizationCopyRights failed");
        return status == 0 ? JNI_TRUE : JNI_FALSE;
    });
}
