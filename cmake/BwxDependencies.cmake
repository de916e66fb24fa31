# Third-party libraries. The native build uses Debian's -dev packages; the
# Windows build uses the same libraries compiled with mingw-w64 into
# BWX_MINGW_PREFIX (scripts/lib/mingw-deps.sh), header-only ones copied there.

option(BWX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(BWX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
# libFuzzer targets (clang only; the fuzz preset, scripts/lib/fuzz.sh). Every
# library is built with the fuzzer's coverage; the targets add its main. The
# standard library's checked indexing stops a stale index into a vector even
# where it stays within the vector's memory.
option(BWX_FUZZ "Build the libFuzzer targets" OFF)
if(BWX_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()
# For the tests whose threads share queues and locks.
option(BWX_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(BWX_SANITIZE_THREAD)
    if(BWX_SANITIZE)
        message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

find_package(Threads REQUIRED)

if(WIN32)
    if(NOT BWX_MINGW_PREFIX OR NOT EXISTS "${BWX_MINGW_PREFIX}/include/pugixml.hpp")
        message(FATAL_ERROR "BWX_MINGW_PREFIX must name the mingw library folder (scripts/lib/mingw-deps.sh)")
    endif()
    list(PREPEND CMAKE_PREFIX_PATH "${BWX_MINGW_PREFIX}")

    find_package(pugixml CONFIG REQUIRED)

    set(ZLIB_USE_STATIC_LIBS ON)
    find_package(ZLIB REQUIRED)       # libzip's static config needs ZLIB::ZLIB
    find_package(libzip CONFIG REQUIRED)

    find_package(CURL CONFIG REQUIRED)

    find_library(BWX_SODIUM_LIB NAMES libsodium.a sodium REQUIRED)
    add_library(bwx_sodium INTERFACE)
    target_include_directories(bwx_sodium INTERFACE "${BWX_MINGW_PREFIX}/include")
    target_link_libraries(bwx_sodium INTERFACE "${BWX_SODIUM_LIB}")
    target_compile_definitions(bwx_sodium INTERFACE SODIUM_STATIC)
    add_library(bwx::sodium ALIAS bwx_sodium)

    # Header-only libraries, copied into the prefix.
    add_library(bwx_headeronly INTERFACE)
    target_include_directories(bwx_headeronly SYSTEM INTERFACE "${BWX_MINGW_PREFIX}/include")
    target_compile_definitions(bwx_headeronly INTERFACE FMT_HEADER_ONLY=1)
    add_library(nlohmann_json::nlohmann_json ALIAS bwx_headeronly)
    add_library(Microsoft.GSL::GSL ALIAS bwx_headeronly)
    add_library(fmt::fmt ALIAS bwx_headeronly)

    # GoogleTest from Debian's source copy, built with the cross compiler;
    # it defines the GTest:: targets itself.
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
    find_package(pugixml CONFIG REQUIRED)
    find_package(nlohmann_json CONFIG REQUIRED)
    find_package(Microsoft.GSL CONFIG REQUIRED)
    find_package(fmt CONFIG REQUIRED)
    find_package(libzip CONFIG REQUIRED)
    find_package(CURL REQUIRED)
    find_package(GTest CONFIG REQUIRED)

    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
    add_library(bwx::sodium ALIAS PkgConfig::SODIUM)
endif()
