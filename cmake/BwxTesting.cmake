# Test helpers shared by every test folder.
include(GoogleTest)

# bwx_add_test(name SOURCES ... LIBS ...): one gtest executable whose cases are
# discovered one by one, so ctest reports each and runs them in parallel. In
# the Windows build they run under Wine (the cross-compiling emulator).
function(bwx_add_test name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 120 ${arg_PROPERTIES})
endfunction()
