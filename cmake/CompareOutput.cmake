# cmake -DGENERATOR=program -DEXPECTED=file -P CompareOutput.cmake: fails when
# the program's output differs from the file (which scripts/docs rewrites).
execute_process(COMMAND ${GENERATOR} OUTPUT_VARIABLE actual RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed: ${status}")
endif()
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "${EXPECTED} is out of date: run scripts/docs")
endif()
