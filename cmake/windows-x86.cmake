# Cross build for 32-bit Windows (x86 hosts, and 32-bit processes on 64-bit
# Windows) with mingw-w64; the 64-bit twin is cmake/windows-x64.cmake.
#
# GCC's i686 default is x87 floating point, which keeps intermediates in
# 80-bit registers: the analysis and the pixels would then differ in their
# last bits from the x64 and Linux builds. SSE2 keeps every double a double
# (every processor a 32-bit Windows host runs on today has it).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VUMARA_MINGW_PREFIX i686-w64-mingw32)
set(VUMARA_WINDOWS_ARCH x86)
set(VUMARA_WINE_DLL_DIR /usr/lib/i386-linux-gnu/wine/i386-windows)
set(VUMARA_WIDL_TARGET --win32)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# The entry points are __stdcall, decorated as DllGetClassObject@12 and so on;
# resources/vumara.def exports them under their plain names, as hosts look
# them up, and the linker maps one to the other.
set(VUMARA_SHARED_LINKER_FLAGS "-Wl,--enable-stdcall-fixup")
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
