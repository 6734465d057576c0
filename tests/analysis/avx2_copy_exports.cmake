# Fails unless the AVX2 copy of the analysis kernels defines exactly one
# symbol that other translation units can see: its table. Any other, such as
# an inline function the copy emitted out of line, could be chosen by the
# linker for the baseline code as well, which would then run AVX2
# instructions on processors without them.
#   cmake -DNM=<nm> -DOBJECTS=<objects of vumara_analysis> -P avx2_copy_exports.cmake
set(copy "")
foreach(object IN LISTS OBJECTS)
  if(object MATCHES "kernels_avx2\\.cpp\\.o(bj)?$")
    set(copy "${object}")
  endif()
endforeach()
if(copy STREQUAL "")
  message(FATAL_ERROR "no AVX2 copy of the kernels among: ${OBJECTS}")
endif()
execute_process(COMMAND "${NM}" --defined-only --extern-only "${copy}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${copy}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  # Not code, and the same in every translation unit: the address
  # sanitizer's ODR marker per global, and the pointer to the exception
  # personality routine that unwinding data refers to.
  if(line MATCHES " [A-Za-z] (.+)$")
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT symbol MATCHES "^(__odr_asan|DW\\.ref\\.__gxx_personality_v0$)")
      list(APPEND exported "${symbol}")
    endif()
  endif()
endforeach()
if(NOT exported STREQUAL "_ZN6vumara8analysis6detail12kAvx2KernelsE")
  message(FATAL_ERROR "the AVX2 copy of the kernels exports more than its table: ${exported}")
endif()
