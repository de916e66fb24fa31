# Test helpers shared by every test folder.
include(GoogleTest)

# bwx_add_test(name SOURCES ... LIBS ...): one gtest executable whose cases are
# discovered one by one, so ctest reports each and runs them in parallel. In
# the Windows build they run under Wine (the cross-compiling emulator).
function(bwx_add_test name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    # Listed when ctest starts, not at build time: the build then needs no
    # Wine, and discovery does not race the build's other jobs.
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 120 ${arg_PROPERTIES})
endfunction()
