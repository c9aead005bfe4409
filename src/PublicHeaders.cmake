# Each library's headers reach only the targets that link it. pingarnya_public_headers(TARGET)
# gives TARGET an include root of its own in the build tree, ${CMAKE_BINARY_DIR}/include/TARGET,
# that holds links to the headers of the folder that defines TARGET under the folder's path
# below src/: `platform/rtl/Text.h` for pingarnya_rtl. The root is PUBLIC, so what links TARGET
# sees it, and the rest of the tree does not: an rtl source that includes `monitor/Alerts.h`
# fails to compile. Only the folder's own headers are linked, never those of its subfolders
# (src/monitor's window/ and export/ are libraries of their own).
#
# The headers are found by a glob at configure time that the build checks again before each
# run (CONFIGURE_DEPENDS): a header added or removed makes the build configure again, and the
# root is made anew, so no list of headers is kept by hand and no link outlives its header.
# Links, not copies: an edited header is seen at once, and the compiler's dependency files
# name the link, whose time is the header's.
function(pingarnya_public_headers TARGET)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^\\.\\.")
    message(FATAL_ERROR "pingarnya_public_headers(${TARGET}): ${CMAKE_CURRENT_SOURCE_DIR} is not under src/")
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${TARGET})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${TARGET} PUBLIC ${root})
  set_property(TARGET ${TARGET} PROPERTY PINGARNYA_INCLUDE_ROOT ${root})
endfunction()

# Stops the configure when a library defined under DIRECTORY (and its subfolders) has no include
# root: its headers would be reachable by nobody, and the reason would be far from the error.
# Targets named in ARGN are left out (a library built from someone else's sources).
function(pingarnya_check_public_headers DIRECTORY)
  set(missing "")
  set(folders ${DIRECTORY})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(root ${target} PINGARNYA_INCLUDE_ROOT)
      if(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$" AND NOT root AND NOT target IN_LIST ARGN)
        list(APPEND missing ${target})
      endif()
    endforeach()
  endwhile()
  if(missing)
    list(JOIN missing ", " missingText)
    message(FATAL_ERROR "${missingText}: no include root; call pingarnya_public_headers(TARGET) "
                        "after the library's add_library (src/PublicHeaders.cmake)")
  endif()
endfunction()
