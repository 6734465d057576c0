# Fails when the static library LIBRARY defines a symbol outside its two
# interfaces' names (vumara_*, namespace vumara) and the standard library's
# templates it instantiates: a type of its own in the global namespace
# (its type information, its vtable) would meet a program's type of the
# same name.
#   cmake -DLIBRARY=libvumara.a -P StaticSymbols.cmake
execute_process(COMMAND nm --defined-only --extern-only ${LIBRARY} OUTPUT_VARIABLE listing
  ERROR_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(stray "")
foreach(line ${lines})
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] ")
    continue()  # an object's name, or a blank line
  endif()
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  if(name MATCHES "^(vumara_|DW\\.ref\\.|__odr_asan\\.)")
    continue()
  endif()
  # A C++ name's outermost scope, past the special names' prefixes (vtable,
  # type information, a thread-local's init and wrapper functions, guard
  # variable, thunk, a function's local): std (St,
  # or an abbreviation such as Sa for std::allocator), __gnu_cxx, vumara or
  # the C interface's own types (vumara_control); or the placement new and
  # delete of <new>, which a debug build emits.
  string(REGEX REPLACE "^_Z(T[VISHW]|GV|Th?n?[0-9]+_|Z)*N?[rVKRO]*" "" scope "${name}")
  if(name MATCHES "^_Z" AND scope MATCHES "^(S[a-z]|6vumara|[0-9]+vumara_|9__gnu_cxx)"
     OR name MATCHES "^_Z(n[wa][jm]Pv|d[la]PvS_)$")
    continue()
  endif()
  execute_process(COMMAND c++filt "${name}" OUTPUT_VARIABLE readable OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(APPEND stray "  ${readable}\n")
endforeach()
if(stray)
  message(FATAL_ERROR "${LIBRARY} defines symbols outside its names:\n${stray}")
endif()
message(STATUS "every symbol is the library's own or a standard library template's")
