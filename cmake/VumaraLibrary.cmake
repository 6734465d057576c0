# vumara_room_root(<out> <room>): an include root that holds the room alone
# (the directory `room` of the repository, reached through a link in the
# build tree), so that a target given it finds the room's headers as
# "room/header.h" and no other room's.
function(vumara_room_root out room)
  string(REPLACE "/" "_" flat ${room})
  set(root ${PROJECT_BINARY_DIR}/rooms/${flat})
  get_filename_component(parent ${root}/${room} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${room})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${room} ${root}/${room} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# vumara_library(NAME SOURCES... [ROOM room] [DEPS ...] [READS room...]): a
# static library of one room. It exports the room's own headers alone; the
# headers of other rooms come with the libraries it links (DEPS), and READS
# names directories of headers that no library owns (resources/). ROOM is
# the room's directory in the repository, by default the current one.
function(vumara_library name)
  cmake_parse_arguments(ARG "" "ROOM" "SOURCES;DEPS;READS" ${ARGN})
  if(NOT ARG_ROOM)
    file(RELATIVE_PATH ARG_ROOM ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  vumara_room_root(root ${ARG_ROOM})
  target_include_directories(${name} PUBLIC ${root})
  foreach(read ${ARG_READS})
    vumara_room_root(read_root ${read})
    target_include_directories(${name} PRIVATE ${read_root})
  endforeach()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()
