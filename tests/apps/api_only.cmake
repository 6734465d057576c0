# Fails when a file of the tool includes a room below the public API: the
# tool reaches the control through include/vumara/vumara.h alone. (Its build
# also finds no such header; this names the file and the line.)
#   cmake -DTOOL_DIR=apps/vumara -P api_only.cmake
file(GLOB_RECURSE sources "${TOOL_DIR}/*.h" "${TOOL_DIR}/*.cpp")
include(${CMAKE_CURRENT_LIST_DIR}/forbid_lines.cmake)
forbid_lines("^[ \t]*#[ \t]*include[ \t]*[\"<](control|analysis|lines|render|platform|resources|embed)/" "${TOOL_DIR}"
  "files of the tool include the public API and nothing below it" ${sources})
