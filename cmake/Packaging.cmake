# Debian packages through CPack (cpack -G DEB in a build configured with
# CMAKE_INSTALL_PREFIX=/usr): vumara (the tool, the shared library and the
# man page), vumara-dev (the headers, the static library, the CMake
# package and the pkg-config files) and python3-vumara (the Python module).
set(CPACK_PACKAGE_NAME vumara)
set(CPACK_PACKAGE_VENDOR "vumara")
set(CPACK_PACKAGE_CONTACT "vumara developers <vumara@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio-spectrum control: levels, peak ticks and LED bars from PCM audio")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME vumara)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "audio-spectrum control: the vumara tool and library\n The vumara tool renders audio files or a built-in demo into video, pictures\n and level data with a segmented-LED spectrum display; the shared library\n embeds the same control in a program.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME vumara-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "vumara (= ${PROJECT_VERSION}), libpng-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "audio-spectrum control: headers and static library\n The C++ and C interfaces of the vumara control (include/vumara), its static\n library, and the files find_package(vumara) and pkg-config need.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
# The module is plain Python over the C interface: one package for every
# architecture that has the library.
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vumara)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "vumara (= ${PROJECT_VERSION}), python3")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-numpy")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-matplotlib")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "audio-spectrum control: Python module\n The vumara control from Python through ctypes: levels, peak ticks and LED\n bars from 16-bit PCM, as numpy arrays where numpy is installed.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/python/prerm)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
include(CPack)
