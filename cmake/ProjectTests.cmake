# One place for how tests are registered and run.
include(GoogleTest)

# project_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#              [PROPERTIES <test properties...>])
# A GoogleTest executable whose cases CTest discovers one by one.
function(project_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${T_LABELS}" TIMEOUT 120 ${T_PROPERTIES})
endfunction()
