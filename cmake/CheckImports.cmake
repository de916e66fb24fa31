cmake_minimum_required(VERSION 3.25)
# Fails unless the executable EXE imports only DLLs that every Windows has.
# Usage: cmake -DOBJDUMP=<objdump> -DEXE=<exe> -P CheckImports.cmake
set(SYSTEM_DLLS
    advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll iphlpapi.dll kernel32.dll
    msvcrt.dll normaliz.dll ole32.dll oleaut32.dll rpcrt4.dll secur32.dll shell32.dll shlwapi.dll
    user32.dll userenv.dll version.dll winmm.dll wldap32.dll ws2_32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${EXE}")
endif()
set(foreign "")
foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dllLower)
    if(NOT dllLower IN_LIST SYSTEM_DLLS AND NOT dllLower MATCHES "^api-ms-win-")
        list(APPEND foreign "${dll}")
    endif()
    message(STATUS "imports ${dll}")
endforeach()
if(foreign)
    message(FATAL_ERROR "${EXE} imports DLLs that Windows does not ship: ${foreign}")
endif()
