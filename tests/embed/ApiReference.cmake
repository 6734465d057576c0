# Builds the API reference from docs/Doxyfile into OUT and fails on any
# warning: an undocumented public entity, a broken reference, a bad command.
#   cmake -DDOXYGEN=doxygen -DSOURCE=<repository> -DOUT=<dir> -DVERSION=2.0.0 -P ApiReference.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/Doxyfile "@INCLUDE = ${SOURCE}/docs/Doxyfile\nOUTPUT_DIRECTORY = ${OUT}\nPROJECT_NUMBER = ${VERSION}\n"
  "EXTRACT_ALL = NO\nWARN_IF_UNDOCUMENTED = YES\nWARN_AS_ERROR = FAIL_ON_WARNINGS\nQUIET = YES\n")
execute_process(COMMAND ${DOXYGEN} ${OUT}/Doxyfile WORKING_DIRECTORY ${SOURCE}
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
if(failed OR warnings MATCHES "warning")
  message(FATAL_ERROR "The API reference has warnings:\n${warnings}")
endif()
# The pages a reader opens first say something: the main page its first
# program, the control's page what its members do.
foreach(page_and_text "index.html|A first program" "classvumara_1_1Control.html|Creates a control"
                      "vumara__c_8h.html|vumara_create")
  string(REPLACE "|" ";" page_and_text "${page_and_text}")
  list(GET page_and_text 0 page)
  list(GET page_and_text 1 text)
  if(NOT EXISTS ${OUT}/html/${page})
    message(FATAL_ERROR "The API reference has no ${page}")
  endif()
  file(READ ${OUT}/html/${page} html)
  string(FIND "${html}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The API reference's ${page} does not say \"${text}\"")
  endif()
endforeach()
