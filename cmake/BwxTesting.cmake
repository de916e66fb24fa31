# Test helpers shared by every test folder.
include(GoogleTest)

option(BWX_UNITY_TESTS "Compile the test programs in unity batches" OFF)

# bwx_add_test(name SOURCES ... LIBS ...): one gtest executable whose cases are
# discovered one by one, so ctest reports each and runs them in parallel. In
# the Windows build they run under Wine (the cross-compiling emulator).
function(bwx_add_test name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    # A tree that compiles the program file by file may still batch its tests.
    if(BWX_UNITY_TESTS)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
    endif()
    # Listed when ctest starts, not at build time: the build then needs no
    # Wine, and discovery does not race the build's other jobs.
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 60 ${arg_PROPERTIES})
endfunction()

# bwx_http_stub_fixture(<fixture> <folder> [ROOT <served folder>]): ctest tests
# that start and stop tests/support/httpStub.py around the tests that require
# <fixture>. Sets <fixture>_DIR_FOR_TESTS to the folder as the test programs
# see it (Wine sees the Unix file system as drive Z:).
function(bwx_http_stub_fixture fixture folder)
    cmake_parse_arguments(arg "" "ROOT" "" ${ARGN})
    find_program(BWX_PYTHON3 python3 REQUIRED)
    set(script ${CMAKE_SOURCE_DIR}/tests/support/httpStub.py)
    set(startArgs start --dir ${folder})
    if(arg_ROOT)
        list(APPEND startArgs --root ${arg_ROOT})
    endif()
    add_test(NAME ${fixture}Start COMMAND ${BWX_PYTHON3} ${script} ${startArgs})
    add_test(NAME ${fixture}Stop COMMAND ${BWX_PYTHON3} ${script} stop --dir ${folder})
    set_tests_properties(${fixture}Start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 60)
    set_tests_properties(${fixture}Stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 30)
    if(WIN32 AND CMAKE_CROSSCOMPILING)
        set(${fixture}_DIR_FOR_TESTS "Z:${folder}" PARENT_SCOPE)
    else()
        set(${fixture}_DIR_FOR_TESTS "${folder}" PARENT_SCOPE)
    endif()
endfunction()
