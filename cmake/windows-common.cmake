# What the two Windows toolchain files share. The -posix compilers carry the
# C++ thread library; everything links statically so the DLL and the test
# programs need no compiler run-time DLLs next to them.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${VUMARA_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VUMARA_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VUMARA_MINGW_PREFIX}-windres REQUIRED)
find_program(VUMARA_WIDL NAMES ${VUMARA_MINGW_PREFIX}-widl widl REQUIRED)

# widl builds the type library for the target's pointer size, and imports
# stdole2.tlb from the Wine build of the same architecture.
set(VUMARA_WIDL_FLAGS -I/usr/include/wine/wine/windows -L${VUMARA_WINE_DLL_DIR} ${VUMARA_WIDL_TARGET}
    CACHE STRING "widl's search paths for the standard IDL files and stdole2.tlb, and its target")

set(CMAKE_FIND_ROOT_PATH /usr/${VUMARA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static ${VUMARA_SHARED_LINKER_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static ${VUMARA_SHARED_LINKER_FLAGS}")
