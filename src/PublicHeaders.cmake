# Each library's headers reach only the targets that link it. pingarnya_public_headers(TARGET)
# gives TARGET an include root of its own in the build tree, ${CMAKE_BINARY_DIR}/include/TARGET,
# that holds links to the headers of the folder that defines TARGET under the folder's path
# below src/: `platform/rtl/Text.h` for pingarnya_rtl. The root is PUBLIC, so what links TARGET
# sees it, and the rest of the tree does not: an rtl source that includes `monitor/Alerts.h`
# fails to compile. Only the folder's own headers are linked, never those of its subfolders
# (src/monitor's window/ and export/ are libraries of their own).
#
# Where one folder holds two libraries, the smaller one names its public headers:
# pingarnya_public_headers(TARGET HEADERS PATTERN...), file-name patterns in the folder
# (AlertCommand.h, ChildProgram*.h). Those are its root, and the folder's other library leaves
# them out of its own; the named library's own sources still see every header of the folder
# (a private root of them all), so a header only they include needs no pattern.
#
# The headers are found by a glob at configure time that the build checks again before each
# run (CONFIGURE_DEPENDS): a header added or removed makes the build configure again, and the
# roots are made anew, so no list of headers is kept by hand and no link outlives its header.
# Links, not copies: an edited header is seen at once, and the compiler's dependency files
# name the link, whose time is the header's. The roots are made at the end of the folder's
# CMakeLists.txt, when every library of the folder has said what it takes.
function(pingarnya_public_headers TARGET)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^\\.\\.")
    message(FATAL_ERROR "pingarnya_public_headers(${TARGET}): ${CMAKE_CURRENT_SOURCE_DIR} is not under src/")
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${TARGET})
  target_include_directories(${TARGET} PUBLIC ${root})
  set_property(TARGET ${TARGET} PROPERTY PINGARNYA_INCLUDE_ROOT ${root})
  if(arg_HEADERS)
    set_property(TARGET ${TARGET} PROPERTY PINGARNYA_HEADER_PATTERNS ${arg_HEADERS})
    set_property(DIRECTORY APPEND PROPERTY PINGARNYA_CLAIMED_PATTERNS ${arg_HEADERS})
    target_include_directories(${TARGET} PRIVATE ${root}-folder)
  endif()
  set_property(DIRECTORY APPEND PROPERTY PINGARNYA_ROOTED_TARGETS ${TARGET})
  get_property(deferred DIRECTORY PROPERTY PINGARNYA_ROOTS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY PINGARNYA_ROOTS_DEFERRED TRUE)
    cmake_language(DEFER CALL pingarnya_make_include_roots)
  endif()
endfunction()

# The headers of this folder that match any of ARGN, into the variable OUT.
function(pingarnya_matching_headers OUT)
  set(matched "")
  foreach(pattern IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    list(APPEND matched ${found})
  endforeach()
  set(${OUT} ${matched} PARENT_SCOPE)
endfunction()

# Links each header into ROOT/FOLDER, ROOT made anew.
function(pingarnya_link_headers ROOT FOLDER)
  file(REMOVE_RECURSE ${ROOT})
  file(MAKE_DIRECTORY ${ROOT}/${FOLDER})
  foreach(header IN LISTS ARGN)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${ROOT}/${FOLDER}/${name} SYMBOLIC)
  endforeach()
endfunction()

# Run at the end of a folder's CMakeLists.txt: the include roots of its libraries.
function(pingarnya_make_include_roots)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  get_property(claimedPatterns DIRECTORY PROPERTY PINGARNYA_CLAIMED_PATTERNS)
  pingarnya_matching_headers(claimed ${claimedPatterns})
  get_property(targets DIRECTORY PROPERTY PINGARNYA_ROOTED_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(root ${target} PINGARNYA_INCLUDE_ROOT)
    get_target_property(patterns ${target} PINGARNYA_HEADER_PATTERNS)
    if(patterns)
      pingarnya_matching_headers(own ${patterns})
      pingarnya_link_headers(${root}-folder ${folder} ${headers})
    else()
      set(own ${headers})
      if(claimed)
        list(REMOVE_ITEM own ${claimed})
      endif()
    endif()
    pingarnya_link_headers(${root} ${folder} ${own})
  endforeach()
endfunction()

# Stops the configure when a library defined under DIRECTORY (and its subfolders) has no include
# root, or when a folder holds headers and none of its targets has one: those headers would be
# reachable by nobody, and the compiler's "No such file" would be far from the reason. Targets
# named in ARGN are left out (a library built from someone else's sources).
function(pingarnya_check_public_headers DIRECTORY)
  set(missing "")
  set(folders ${DIRECTORY})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    set(rooted FALSE)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(root ${target} PINGARNYA_INCLUDE_ROOT)
      if(root)
        set(rooted TRUE)
      elseif(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$" AND NOT target IN_LIST ARGN)
        list(APPEND missing ${target})
      endif()
    endforeach()
    file(GLOB headers ${folder}/*.h)
    if(headers AND NOT rooted AND NOT folder STREQUAL DIRECTORY)
      file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${folder})
      list(APPEND missing "the headers of ${name}/")
    endif()
  endwhile()
  if(missing)
    list(JOIN missing ", " missingText)
    message(FATAL_ERROR "${missingText}: no include root; call pingarnya_public_headers(TARGET) "
                        "after the add_library (or add_executable) of the folder's target "
                        "(src/PublicHeaders.cmake)")
  endif()
endfunction()
