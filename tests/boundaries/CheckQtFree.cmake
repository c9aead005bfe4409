cmake_minimum_required(VERSION 3.25)

# Fails when a library that must not depend on Qt does: when a compile line of one of its
# sources carries a Qt include path (read from compile_commands.json), or when a test binary
# that links only such libraries loads a Qt library (read with ldd).
#
#   cmake -DCOMPILE_COMMANDS=<file> -DTARGETS=<t1;t2> [-DBINARIES=<b1;b2>] -P CheckQtFree.cmake

set(qtPattern "[/ -][Qq][Tt]6|/Qt[A-Z][A-Za-z]+( |$)|Qt6::")
set(failures "")

file(READ "${COMPILE_COMMANDS}" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(seen "")
foreach(i RANGE ${last})
  string(JSON output ERROR_VARIABLE noOutput GET "${commands}" ${i} output)
  string(JSON command ERROR_VARIABLE noCommand GET "${commands}" ${i} command)
  string(JSON file GET "${commands}" ${i} file)
  foreach(target IN LISTS TARGETS)
    if("${output} ${command}" MATCHES "CMakeFiles/${target}\\.dir/")
      list(APPEND seen ${target})
      if(command MATCHES "${qtPattern}")
        string(APPEND failures "${target}: ${file} is compiled with a Qt include path\n")
      endif()
    endif()
  endforeach()
endforeach()
foreach(target IN LISTS TARGETS)
  if(NOT target IN_LIST seen)
    string(APPEND failures "${target}: no compile line found in ${COMPILE_COMMANDS}\n")
  endif()
endforeach()

foreach(binary IN LISTS BINARIES)
  execute_process(COMMAND ldd "${binary}" OUTPUT_VARIABLE libraries RESULT_VARIABLE lddFailed)
  if(lddFailed)
    string(APPEND failures "ldd ${binary} failed\n")
  elseif(libraries MATCHES "libQt[0-9]?[A-Za-z]*")
    string(APPEND failures "${binary} loads ${CMAKE_MATCH_0}\n")
  else()
    message(STATUS "${binary}: no Qt library among what it loads")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(REMOVE_DUPLICATES seen)
message(STATUS "No Qt include path in the compile lines of: ${seen}")
