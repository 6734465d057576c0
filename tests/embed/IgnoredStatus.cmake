# Compiles ignored_status.cpp twice with unused results as errors: dropping
# a Status must fail to compile, and casting it to void must compile.
#   cmake -DCXX=c++ -DINCLUDE=include -DSOURCE=ignored_status.cpp -P IgnoredStatus.cmake
set(flags -std=c++20 -fsyntax-only -Werror=unused-result -I${INCLUDE} ${SOURCE})
execute_process(COMMAND ${CXX} ${flags} RESULT_VARIABLE dropped ERROR_VARIABLE dropped_text)
if(dropped EQUAL 0 OR NOT dropped_text MATCHES "nodiscard")
  message(FATAL_ERROR "a dropped vumara::Status compiled without a warning:\n${dropped_text}")
endif()
execute_process(COMMAND ${CXX} -DVUMARA_DISCARD_ON_PURPOSE ${flags} RESULT_VARIABLE kept ERROR_VARIABLE kept_text)
if(NOT kept EQUAL 0)
  message(FATAL_ERROR "a Status cast to void did not compile:\n${kept_text}")
endif()
