# JVM tests: Java test classes compiled against the server stand-in and run in
# a real JVM that loads the built JNI libraries.
#
# jvm_test(<name>
#     SOURCES <java files...>         test classes (the support jar is on the class path)
#     MAIN <class>                    fully qualified main class
#     [ARGS <args...>]                program arguments
#     [JVM_ARGS <options...>]         extra JVM options
#     [NATIVE_LIBS <targets...>]      JNI libraries (and test natives) the test loads
#     [ENVIRONMENT <VAR=value...>]    extra environment of the JVM
#     [LABEL <label>])
#
# The JVM gets -Dpelloran.library.dir=<the folder of all built shared
# libraries>, so NativeLibraries.load("PosixGlue") finds libPosixGlue.so, a
# UTF-8 locale, so that Java file names with non-ASCII characters survive, and
# -Xcheck:jni, which stops the JVM at a misused JNI call.
#
# Sanitizer builds: the JNI libraries are instrumented, java is not, and ASan
# refuses to start unless its runtime comes first, so the ASan and UBSan
# runtimes are preloaded into the JVM (and so into any process a test starts).
# The JVM handles SIGSEGV itself (implicit null checks, safepoint polls), so
# ASan leaves that signal to it, and LeakSanitizer stays off: it fails inside
# the JVM, and the JVM's own allocations would look like leaks at exit. A heap
# overflow or undefined behaviour in a native is reported and fails the test.
set(PELLORAN_JVM_TEST_ENVIRONMENT LC_ALL=C.UTF-8)
if(PELLORAN_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
        OUTPUT_VARIABLE _pelloran_asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
        OUTPUT_VARIABLE _pelloran_ubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND PELLORAN_JVM_TEST_ENVIRONMENT
        "LD_PRELOAD=${_pelloran_asan}:${_pelloran_ubsan}"
        "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

function(jvm_test name)
    cmake_parse_arguments(T "" "MAIN;LABEL" "SOURCES;ARGS;JVM_ARGS;NATIVE_LIBS;ENVIRONMENT" ${ARGN})
    add_jar(${name}_classes SOURCES ${T_SOURCES} INCLUDE_JARS server_standin jvm_test_support)
    if(T_NATIVE_LIBS)
        add_dependencies(${name}_classes ${T_NATIVE_LIBS})
    endif()
    set(classpath)
    foreach(jar server_standin jvm_test_support ${name}_classes)
        get_target_property(file ${jar} JAR_FILE)
        list(APPEND classpath ${file})
    endforeach()
    string(REPLACE ";" ":" classpath "${classpath}")
    add_test(NAME ${name}
        COMMAND ${Java_JAVA_EXECUTABLE}
            -Xcheck:jni -Dpelloran.library.dir=${CMAKE_LIBRARY_OUTPUT_DIRECTORY}
            -cp ${classpath} ${T_JVM_ARGS} ${T_MAIN} ${T_ARGS})
    set(environment ${PELLORAN_JVM_TEST_ENVIRONMENT} ${T_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "${environment}"
        LABELS "jvm;${T_LABEL}"
        TIMEOUT 120)
endfunction()
