# Cross-compiles the Windows program with mingw-w64; ctest runs its tests under Wine.
# BWX_MINGW_PREFIX names the folder of the third-party libraries built by
# scripts/lib/mingw-deps.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT BWX_MINGW_PREFIX AND DEFINED ENV{BWX_MINGW_PREFIX})
    set(BWX_MINGW_PREFIX "$ENV{BWX_MINGW_PREFIX}")
endif()
set(BWX_MINGW_PREFIX "${BWX_MINGW_PREFIX}" CACHE PATH "Prefix of the mingw-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BWX_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${BWX_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No compiler runtime DLLs beside the exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
