# Debian packages through CPack (cpack -G DEB in a build configured with
# CMAKE_INSTALL_PREFIX=/usr, preset `package`): libvumara2 (the shared
# library alone), vumara (the tool, its man page and looks), vumara-dev (the
# headers, the static library, the CMake package and the pkg-config files)
# and python3-vumara (the Python module).
set(VUMARA_MAINTAINER "vumara maintainers <maintainers@vumara.example.org>" CACHE STRING
  "The packages' Maintainer, as Name <address>: set it to whoever answers for the packages")

set(CPACK_PACKAGE_NAME vumara)
set(CPACK_PACKAGE_VENDOR "vumara")
set(CPACK_PACKAGE_CONTACT "${VUMARA_MAINTAINER}")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before every
# package's own synopsis. Each package's description below is its synopsis,
# then the long text, one line each, without indentation (CPack indents).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library runtime development python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE vumara)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

set(vumara_debian ${PROJECT_SOURCE_DIR}/cmake/debian)
set(vumara_debian_out ${CMAKE_BINARY_DIR}/debian)

# libvumara2: the library, its shlibs and symbols files and the ldconfig
# trigger; its Depends come from depends.cmake at cpack time.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libvumara2)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS OFF)
file(WRITE ${vumara_debian_out}/shlibs
  "libvumara ${PROJECT_VERSION_MAJOR} libvumara2 (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${vumara_debian_out}/shlibs ${vumara_debian_out}/symbols ${vumara_debian}/triggers)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "audio-spectrum control library\nThe vumara control as a shared library: levels, peak ticks and segmented-LED\nbars from 16-bit PCM audio, drawn into a caller's pixels, behind a C++ and a\nC interface. Programs in C, C++ and every language that calls C embed it.")
set(VUMARA_LIBRARY_FILE "$<TARGET_FILE:vumara_library>")
configure_file(${vumara_debian}/depends.cmake.in ${vumara_debian_out}/depends.cmake.in @ONLY)
file(GENERATE OUTPUT ${vumara_debian_out}/depends.cmake INPUT ${vumara_debian_out}/depends.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${vumara_debian_out}/depends.cmake)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME vumara)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "audio-spectrum display for audio files and live sound\nThe vumara tool renders audio files or a built-in demo into video, pictures\nand level data with a segmented-LED spectrum display, plays files and shows\nlive input in a window or a terminal, and writes and reads looks.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME vumara-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libvumara2 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "audio-spectrum control library: development files\nThe C++ (C++20) and C interfaces of the vumara control (vumara/vumara.h,\nvumara/vumara_c.h), its static library, and the files that find_package(vumara)\nand pkg-config (vumara, vumara-c) read.")

# The module is plain Python over the C interface: one package for every
# architecture that has the library.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vumara)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "libvumara2 (>= ${PROJECT_VERSION}), python3")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-matplotlib")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "audio-spectrum control library: Python module\nThe vumara control from Python through ctypes: levels, peak ticks and LED\nbars from 16-bit PCM, as numpy arrays where numpy is installed.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/python/prerm)

# Every package carries the copyright file and the changelog in its own
# documentation directory, as Debian's policy asks.
configure_file(${vumara_debian}/changelog.in ${vumara_debian_out}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${vumara_debian_out}/changelog OUTPUT_FILE ${vumara_debian_out}/changelog.gz
  COMMAND_ERROR_IS_FATAL ANY)
foreach(pair library:libvumara2 runtime:vumara development:vumara-dev python:python3-vumara)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${vumara_debian}/copyright ${vumara_debian_out}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
include(CPack)
