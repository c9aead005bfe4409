# Adds to TARGET, for each named piece, the file that holds its operating-system calls on the
# system being built for: PIECE_win.cpp on Windows; PIECE_linux.cpp, else PIECE_posix.cpp, on
# Linux; PIECE_posix.cpp on other POSIX systems. The files sit beside the calling
# CMakeLists.txt. Pieces without a file for this system stop the configure, naming the files
# to write.
function(pingarnya_os_sources TARGET)
  if(WIN32)
    set(suffixes _win)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(suffixes _linux _posix)
  else()
    set(suffixes _posix)
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder)
    string(APPEND folder "/")
  endif()
  list(GET suffixes 0 wanted)
  set(missing "")
  foreach(piece IN LISTS ARGN)
    set(found "")
    foreach(suffix IN LISTS suffixes)
      if(NOT found AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${piece}${suffix}.cpp)
        set(found ${piece}${suffix}.cpp)
      endif()
    endforeach()
    if(found)
      target_sources(${TARGET} PRIVATE ${found})
    else()
      list(APPEND missing ${folder}${piece}${wanted}.cpp)
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missingText)
    message(FATAL_ERROR
      "${TARGET} has no ${CMAKE_SYSTEM_NAME} side yet; missing: ${missingText}. Each of these "
      "files holds the operating-system calls that the header of the same name declares.")
  endif()
endfunction()
