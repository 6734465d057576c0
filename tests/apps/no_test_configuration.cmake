# Fails when shipped code carries the configuration of a test tool: the
# sanitizers' default options and suppressions live with the tests
# (tests/lsan.supp), not in the program.
#   cmake -DSOURCE_DIR=. -P no_test_configuration.cmake
set(rooms analysis apps control embed include lines platform render resources)
set(sources)
foreach(room ${rooms})
  file(GLOB_RECURSE found "${SOURCE_DIR}/${room}/*.h" "${SOURCE_DIR}/${room}/*.cpp" "${SOURCE_DIR}/${room}/*.c")
  list(APPEND sources ${found})
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/forbid_lines.cmake)
forbid_lines("__(lsan|asan|tsan|ubsan|msan)_default_" "${SOURCE_DIR}"
  "shipped files hold no sanitizer configuration" ${sources})
