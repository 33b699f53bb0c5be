/*
 * Implements the fake's JNI functions as free functions that reach the fake through a global,
 * since a JNI function table holds plain function pointers. Each call records its name. Each
 * object that the fake virtual machine makes is owned by the fake's map and counted as a local
 * reference; a test's own input strings are not counted. The most recently constructed fake is the
 * target, and destroying any fake clears the target.
 */
#include "fake_jni_env.h"

#include <cstring>

namespace {

FakeJniEnv* gFake = nullptr;

using Kind = FakeJniEnv::Object::Kind;

// A reference is the address of its Object, so an unknown or null reference makes the map's at()
// throw std::out_of_range.
FakeJniEnv::Object& objectOf(jobject ref) { return gFake->object(ref); }

// Hands back a fresh copy of the units, which releaseStringChars frees with delete[]. A fetch that
// is never released therefore shows as charsFetched above charsReleased. A failed fetch returns
// null with an exception pending and counts no fetch.
const jchar* JNICALL getStringChars(JNIEnv*, jstring string, jboolean* isCopy) {
    gFake->calls.push_back("GetStringChars");
    if (isCopy) *isCopy = JNI_TRUE;
    if (gFake->failGetStringChars) {
        gFake->exceptionPending = true;
        return nullptr;
    }
    // Unlike a failed fetch, this returns real units that must still be released, with the
    // exception already pending.
    if (gFake->raiseAfterGetStringChars) gFake->exceptionPending = true;
    ++gFake->charsFetched;
    const auto& units = objectOf(string).units;
    auto* copy = new jchar[units.size() + 1];
    std::memcpy(copy, units.data(), units.size() * sizeof(jchar));
    return copy;
}

void JNICALL releaseStringChars(JNIEnv*, jstring, const jchar* chars) {
    gFake->calls.push_back("ReleaseStringChars");
    ++gFake->charsReleased;
    delete[] chars;
}

jsize JNICALL getStringLength(JNIEnv*, jstring string) {
    gFake->calls.push_back("GetStringLength");
    ++gFake->stringLengthCalls;
    return static_cast<jsize>(objectOf(string).units.size());
}

jboolean JNICALL exceptionCheck(JNIEnv*) { return gFake->exceptionPending ? JNI_TRUE : JNI_FALSE; }

jthrowable JNICALL exceptionOccurred(JNIEnv*) {
    // Only the presence of an exception matters to the code under test.
    return gFake->exceptionPending ? reinterpret_cast<jthrowable>(gFake) : nullptr;
}

// The index counts every attempt, failed ones included. With failNewStringAfter set to 1, the
// first call (index 0) succeeds, and the second and every later call fail.
jstring JNICALL newString(JNIEnv*, const jchar* units, jsize length) {
    gFake->calls.push_back("NewString");
    const int index = gFake->newStrings++;
    if (gFake->failNewString ||
        (gFake->failNewStringAfter >= 0 && index >= gFake->failNewStringAfter)) {
        gFake->exceptionPending = true;
        return nullptr;
    }
    std::u16string copy(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(length));
    return static_cast<jstring>(gFake->newLocal({Kind::kString, std::move(copy), {}}));
}

jclass JNICALL findClass(JNIEnv*, const char* name) {
    gFake->calls.push_back(std::string("FindClass ") + name);
    if (gFake->failFindClass) {
        gFake->exceptionPending = true;
        return nullptr;
    }
    return static_cast<jclass>(gFake->newLocal({Kind::kClass, {}, {}}));
}

// Each element starts as initial. toJavaStringArray passes null, so a skipped string leaves its
// slot null.
jobjectArray JNICALL newObjectArray(JNIEnv*, jsize length, jclass, jobject initial) {
    gFake->calls.push_back("NewObjectArray");
    if (gFake->failNewObjectArray) {
        gFake->exceptionPending = true;
        return nullptr;
    }
    std::vector<jobject> elements(static_cast<size_t>(length), initial);
    return static_cast<jobjectArray>(gFake->newLocal({Kind::kArray, {}, std::move(elements)}));
}

void JNICALL setObjectArrayElement(JNIEnv*, jobjectArray array, jsize index, jobject value) {
    gFake->calls.push_back("SetObjectArrayElement");
    // at() throws std::out_of_range for an index past the array's length.
    objectOf(array).elements.at(static_cast<size_t>(index)) = value;
}

// Only counts and records the call. The object stays in the map, so a test can still inspect an
// element after the code under test has deleted its reference.
void JNICALL deleteLocalRef(JNIEnv*, jobject) {
    gFake->calls.push_back("DeleteLocalRef");
    ++gFake->localRefsDeleted;
}

}  // namespace

// Only these ten entries are set, and the rest of the value-initialised table stays null, so the
// code under test may call only these functions.
FakeJniEnv::FakeJniEnv() {
    gFake = this;
    table_.GetStringChars = getStringChars;
    table_.ReleaseStringChars = releaseStringChars;
    table_.GetStringLength = getStringLength;
    table_.ExceptionCheck = exceptionCheck;
    table_.ExceptionOccurred = exceptionOccurred;
    table_.NewString = newString;
    table_.FindClass = findClass;
    table_.NewObjectArray = newObjectArray;
    table_.SetObjectArrayElement = setObjectArrayElement;
    table_.DeleteLocalRef = deleteLocalRef;
    env_.functions = &table_;
}

FakeJniEnv::~FakeJniEnv() { gFake = nullptr; }

// Owned by the fake like any other object but not counted in localRefsMade, so a test's input
// strings stay out of the comparison of references made and deleted.
jstring FakeJniEnv::string(std::u16string units) {
    auto owned = std::make_unique<Object>(Object{Object::Kind::kString, std::move(units), {}});
    auto ref = reinterpret_cast<jstring>(owned.get());
    objects_.emplace(ref, std::move(owned));
    return ref;
}

// The map keeps the object alive for the fake's lifetime, however often DeleteLocalRef is called,
// and the returned reference is the object's own address.
jobject FakeJniEnv::newLocal(Object object) {
    ++localRefsMade;
    auto owned = std::make_unique<Object>(std::move(object));
    auto ref = reinterpret_cast<jobject>(owned.get());
    objects_.emplace(ref, std::move(owned));
    return ref;
}
