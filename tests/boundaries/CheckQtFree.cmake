cmake_minimum_required(VERSION 3.25)

# Fails when a library that must not depend on Qt does: when a compile line of one of its
# sources carries a Qt include path (read from compile_commands.json), or when a test binary
# that links only such libraries loads a Qt library (read with ldd). A program that may use
# Qt Core alone (CORE_BINARIES) fails when it loads any other Qt library (Gui, Widgets, DBus),
# or a library of a display or of D-Bus (X11, xcb, Wayland, libdbus): such a program must run
# where there is neither.
#
# A library that may use Qt Core alone (CORE_TARGETS) fails when a compile line carries the
# include path of another Qt module.
#
#   cmake -DCOMPILE_COMMANDS=<file> -DTARGETS=<t1;t2> [-DBINARIES=<b1;b2>]
#         [-DCORE_TARGETS=<t1;t2>] [-DCORE_BINARIES=<b1;b2>] -P CheckQtFree.cmake

set(qtPattern "[/ -][Qq][Tt]6|/Qt[A-Z][A-Za-z]+( |$)|Qt6::")
set(notCorePattern "/Qt(Gui|Widgets|DBus)( |$)")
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
  foreach(target IN LISTS CORE_TARGETS)
    if("${output} ${command}" MATCHES "CMakeFiles/${target}\\.dir/")
      list(APPEND seen ${target})
      if(command MATCHES "${notCorePattern}")
        string(APPEND failures "${target}: ${file} is compiled with the include path of ${CMAKE_MATCH_0}\n")
      endif()
    endif()
  endforeach()
endforeach()
foreach(target IN LISTS TARGETS CORE_TARGETS)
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

foreach(binary IN LISTS CORE_BINARIES)
  execute_process(COMMAND ldd "${binary}" OUTPUT_VARIABLE libraries RESULT_VARIABLE lddFailed)
  string(REGEX MATCHALL "libQt[0-9]?[A-Za-z]*" qtLibraries "${libraries}")
  list(REMOVE_DUPLICATES qtLibraries)
  list(FILTER qtLibraries EXCLUDE REGEX "^libQt[0-9]?Core$")
  if(lddFailed)
    string(APPEND failures "ldd ${binary} failed\n")
  elseif(qtLibraries)
    string(APPEND failures "${binary} loads ${qtLibraries}, more of Qt than Core\n")
  elseif(libraries MATCHES "lib(X11|xcb|wayland-client|dbus-1)\\.so")
    string(APPEND failures "${binary} loads ${CMAKE_MATCH_0}, of a display or of D-Bus\n")
  else()
    message(STATUS "${binary}: of Qt, Core at most among what it loads")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(REMOVE_DUPLICATES seen)
message(STATUS "No Qt include path in the compile lines of: ${seen}")
