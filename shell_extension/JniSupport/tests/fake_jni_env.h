#pragma once
// A JNIEnv whose string, array, class, reference and exception calls act on
// plain C++ objects and are counted, so that tests can check what a
// conversion fetched, released, made and deleted on each path, and make any
// virtual-machine call fail.
#include <jni.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class FakeJniEnv {
  public:
    struct Object {
        enum class Kind { kString, kClass, kArray } kind;
        std::u16string units;           // kString
        std::vector<jobject> elements;  // kArray
    };

    FakeJniEnv();
    ~FakeJniEnv();
    FakeJniEnv(const FakeJniEnv&) = delete;
    FakeJniEnv& operator=(const FakeJniEnv&) = delete;

    JNIEnv* env() { return &env_; }

    // A Java string held by the test (not a local reference of the code under test).
    jstring string(std::u16string units);
    // An object made by the fake virtual machine as a new local reference.
    jobject newLocal(Object object);
    Object& object(jobject ref) { return *objects_.at(ref); }

    // Failures to inject.
    bool failGetStringChars = false;        // null, with an exception pending
    bool raiseAfterGetStringChars = false;  // the code units, with an exception pending
    bool failNewString = false;
    int failNewStringAfter = -1;  // fail from the n-th NewString on (0-based)
    bool failFindClass = false;
    bool failNewObjectArray = false;

    // What happened.
    bool exceptionPending = false;
    int charsFetched = 0;
    int charsReleased = 0;
    int stringLengthCalls = 0;
    int newStrings = 0;
    int localRefsMade = 0;
    int localRefsDeleted = 0;
    std::vector<std::string> calls;  // JNI function names, in order

  private:
    JNINativeInterface_ table_{};
    JNIEnv env_{};
    std::map<jobject, std::unique_ptr<Object>> objects_;
};
