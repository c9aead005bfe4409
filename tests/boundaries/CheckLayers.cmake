cmake_minimum_required(VERSION 3.25)

# Builds each probe target of tests/boundaries in BUILD_DIR and checks its verdict: a "refused"
# probe must fail, and fail because its header is not found (the compiler names it); a
# "reached" probe must build.
#
#   cmake -DBUILD_DIR=<dir> -DROWS=<target|library|header|verdict,...> -P CheckLayers.cmake

string(REPLACE "," ";" rows "${ROWS}")
set(failures "")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 target)
  list(GET fields 1 library)
  list(GET fields 2 header)
  list(GET fields 3 verdict)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
  string(REPLACE "." "\\." headerPattern "${header}")
  if(verdict STREQUAL "refused")
    if(NOT failed)
      string(APPEND failures "${library} reaches ${header}, which is above it\n")
    elseif(NOT output MATCHES "${headerPattern}: No such file or directory")
      string(APPEND failures "${target} (${library} including ${header}) failed for another reason:\n${output}\n")
    else()
      message(STATUS "${library} cannot include ${header}")
    endif()
  elseif(failed)
    string(APPEND failures "${library} cannot include ${header}, which it links:\n${output}\n")
  else()
    message(STATUS "${library} includes ${header}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
