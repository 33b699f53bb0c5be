# The JDK that builds the Java stand-ins and whose jni.h the JNI libraries
# compile against. The JNI libraries never link libjvm: the JVM that loads
# them provides it.
find_package(Java 17 REQUIRED COMPONENTS Runtime Development)
include(UseJava)

# javac's own JDK, so that jni.h matches the JVM the tests run (FindJNI gets
# lost when several JDKs are installed).
get_filename_component(_pelloran_javac "${Java_JAVAC_EXECUTABLE}" REALPATH)
get_filename_component(PELLORAN_JDK_HOME "${_pelloran_javac}/../.." ABSOLUTE)
find_path(PELLORAN_JNI_INCLUDE jni.h PATHS "${PELLORAN_JDK_HOME}/include" NO_DEFAULT_PATH REQUIRED)

add_library(jni_headers INTERFACE)
target_include_directories(jni_headers SYSTEM INTERFACE
    "${PELLORAN_JNI_INCLUDE}" "${PELLORAN_JNI_INCLUDE}/linux")

set(CMAKE_JAVA_COMPILE_FLAGS --release 17 -Xlint:all -Werror)
