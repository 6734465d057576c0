# Cross build for 64-bit Windows (x64 hosts) with mingw-w64; the 32-bit twin
# is cmake/windows-x86.cmake. Both include cmake/windows-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VUMARA_MINGW_PREFIX x86_64-w64-mingw32)
set(VUMARA_WINDOWS_ARCH x64)
set(VUMARA_WINE_DLL_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
set(VUMARA_WIDL_TARGET --win64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
