# Fails on any include of one room by another that the table of arrows in
# ARCHITECTURE.md does not allow, naming the file and the line.
#   cmake -DSOURCE=<repository> -P CheckArrows.cmake
#
# A row of the table is "| `room/` | `room/`, `other/`, ... |": the room, then
# every room its files may include (itself too). An include names a room by
# its first directories ("render/layout.h" is render/; the public header,
# included as "vumara/vumara.h", is include/). Includes without a directory
# (the file's own neighbours, generated headers) and of directories that are
# no room (other libraries) are not arrows.
file(STRINGS ${SOURCE}/ARCHITECTURE.md rows REGEX "^\\| `[a-z/]+/` \\| `[a-z/]+/`(, `[a-z/]+/`)* \\|$")
set(rooms)
foreach(row ${rows})
  string(REGEX MATCHALL "`[a-z/]+/`" cells "${row}")
  list(POP_FRONT cells room)
  string(REPLACE "`" "" room "${room}")
  string(REPLACE "`" "" cells "${cells}")
  list(APPEND rooms ${room})
  set(allowed_${room} ${cells})
endforeach()
list(LENGTH rooms count)
if(count EQUAL 0)
  message(FATAL_ERROR "no table of arrows in ARCHITECTURE.md")
endif()

# Every directory an include may name, longest first, so that apps/vumara/
# is not taken for apps/.
set(targets ${rooms} include/ resources/ tests/)
list(REMOVE_DUPLICATES targets)
list(SORT targets ORDER DESCENDING)

set(found 0)
set(files 0)
foreach(room ${rooms})
  file(GLOB_RECURSE sources ${SOURCE}/${room}*.h ${SOURCE}/${room}*.cpp ${SOURCE}/${room}*.inc)
  foreach(source ${sources})
    # A room inside another (apps/vumara/live/ in apps/vumara/) is checked
    # as the innermost one only.
    file(RELATIVE_PATH relative ${SOURCE} ${source})
    set(owner "")
    foreach(candidate ${rooms})
      string(FIND "${relative}" "${candidate}" at)
      string(LENGTH "${candidate}" length)
      string(LENGTH "${owner}" owner_length)
      if(at EQUAL 0 AND length GREATER owner_length)
        set(owner ${candidate})
      endif()
    endforeach()
    if(NOT owner STREQUAL room)
      continue()
    endif()
    math(EXPR files "${files} + 1")
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" path "${line}")
      if(path MATCHES "^vumara/")
        set(path "include/${path}")
      endif()
      set(named "")
      foreach(target ${targets})
        string(FIND "${path}" "${target}" at)
        if(at EQUAL 0)
          set(named ${target})
          break()
        endif()
      endforeach()
      if(named STREQUAL "")
        continue()
      endif()
      # A room may include what lies inside any room it may include.
      set(ok 0)
      foreach(allowed ${allowed_${room}})
        string(FIND "${named}" "${allowed}" at)
        if(at EQUAL 0)
          set(ok 1)
        endif()
      endforeach()
      if(NOT ok)
        message(SEND_ERROR "${relative}: ${line}: ${room} may not include ${named}")
        set(found 1)
      endif()
    endforeach()
  endforeach()
endforeach()
if(NOT found)
  message(STATUS "${files} files of ${count} rooms include only what the table of arrows allows")
endif()
