# Builds the x86 DLL (and its type library) for the SDK and the package, in its own build
# tree: configured like the windows-x86 preset when it is not configured yet.
#   cmake -DSOURCE=<repo> -DBINARY=<x86 build tree> -DGENERATOR=<generator> -P BuildWindowsX86.cmake
if(NOT EXISTS "${BINARY}/CMakeCache.txt")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}"
            "-DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/windows-x86.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DVUMARA_APPS=OFF -DVUMARA_TESTS=OFF
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the x86 build in ${BINARY} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}" --target vumara2 vumara_sdk_client RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the x86 DLL in ${BINARY} failed")
endif()
