#pragma once
// Strings across the JNI boundary as UTF-16 code units, unchanged in both
// directions: no normalisation, no validation, unpaired surrogates and NUL
// code units included. A Java exception raised by the virtual machine during
// a conversion is left pending for the Java caller.
#include <jni.h>

#include <vector>

#include "platform/string.h"

namespace jni {

// A Java string's code units; a null Java string gives no string. When a Java
// exception is pending after the fetch, gives the empty string (the exception
// stays pending). The fetched code units are released on every path.
platform::MaybeString fromJavaString(JNIEnv* env, jstring string);

// A new Java string (local reference); no string gives the empty Java string.
// Null, with the exception pending, when the virtual machine cannot make it.
jstring toJavaString(JNIEnv* env, const platform::MaybeString& string);

// As toJavaString, but no string gives null.
jstring toJavaStringOrNull(JNIEnv* env, const platform::MaybeString& string);

// A new Java String[] (local reference) of the strings in order, each made by
// toJavaString; a missing string leaves its element null. An empty list gives
// an empty array. Null, with the exception pending, when the virtual machine
// cannot make the array or one of its strings.
jobjectArray toJavaStringArray(JNIEnv* env, const std::vector<platform::MaybeString>& strings);

}  // namespace jni
