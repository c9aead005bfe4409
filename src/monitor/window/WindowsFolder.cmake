# The Windows program is a portable folder: pingarnya.exe with the Qt DLLs, the platform and
# style plugins and the MinGW runtime DLLs beside it (config.ini and log\ go there too).
# The program and the tests link the runtime statically; the Qt DLLs need it as DLLs.
#
# The same layout is made in the build's bin folder, so that the program and every test
# binary there start as they will on Windows, and `cmake --install` puts it in a folder of its
# own, which scripts/build-windows zips.
set(qt_dlls $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>)
set(runtime_dlls "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "The MinGW runtime's ${dll} was not found (${CMAKE_CXX_COMPILER} -print-file-name)")
  endif()
  get_filename_component(found "${found}" REALPATH)
  list(APPEND runtime_dlls "${found}")
endforeach()
set(platform_plugin $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>)
set(style_plugin $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)
# The tests run without a display.
set(offscreen_plugin $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin>)

set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
add_custom_target(pingarnya_windows_folder ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/platforms ${bin}/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_dlls} ${runtime_dlls} ${bin}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${platform_plugin} ${offscreen_plugin} ${bin}/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${style_plugin} ${bin}/styles
  VERBATIM)
add_dependencies(pingarnya pingarnya_windows_folder)

install(TARGETS pingarnya RUNTIME DESTINATION .)
install(FILES ${qt_dlls} ${runtime_dlls} DESTINATION .)
install(FILES ${platform_plugin} DESTINATION platforms)
install(FILES ${style_plugin} DESTINATION styles)
# The licence texts of what the folder holds, in licenses\ beside the program: the program's
# own (MIT), Qt's (LGPL-3.0, which builds on the GPL-3.0's terms) with where the source of this
# very Qt is, and the MinGW runtime DLLs' (GCC's runtime under the GPL-3.0 with the GCC
# Runtime Library Exception; winpthreads under expat and BSD terms), each as Debian ships it.
# scripts/build-windows builds Qt from the source package of the host's own qt6-base-dev.
execute_process(COMMAND dpkg-query -W -f=\${Version} qt6-base-dev
                OUTPUT_VARIABLE qt_source_version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT qt_source_version)
  message(FATAL_ERROR "qt6-base-dev is not installed: the version of Qt's source is unknown")
endif()
set(licence_texts
    "${PROJECT_SOURCE_DIR}/LICENSE=LICENSE.txt"
    "/usr/share/common-licenses/LGPL-3=licenses/Qt-LGPL-3.0.txt"
    "/usr/share/common-licenses/GPL-3=licenses/GPL-3.0.txt")
foreach(dll ${runtime_dlls})
  execute_process(COMMAND dpkg-query -S ${dll} OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE found)
  string(REGEX REPLACE ":.*" "" owner "${owner}")
  if(NOT found EQUAL 0 OR NOT EXISTS /usr/share/doc/${owner}/copyright)
    message(FATAL_ERROR "No Debian copyright file for ${dll}: its licence would be missing from the zip")
  endif()
  list(APPEND licence_texts "/usr/share/doc/${owner}/copyright=licenses/MinGW-runtime-${owner}.txt")
endforeach()
# The libraries compiled into the programs from Debian's source packages: libinih (BSD
# 3-clause; its source's own Debian copyright file), cpp-httplib (MIT; Debian's copyright
# file of the same version, whose header the build took) and SQLite (public domain; Debian's
# copyright file of the version whose amalgamation the build made).
set(inih_copyright "${PINGARNYA_INIH_SOURCE}/debian/copyright")
if(NOT EXISTS "${inih_copyright}")
  set(inih_copyright /usr/share/doc/libinih-dev/copyright)
endif()
foreach(copyright "${inih_copyright}" /usr/share/doc/libcpp-httplib-dev/copyright
                  /usr/share/doc/libsqlite3-dev/copyright)
  if(NOT EXISTS "${copyright}")
    message(FATAL_ERROR "No copyright file ${copyright}: its licence would be missing from the zip")
  endif()
endforeach()
list(APPEND licence_texts "${inih_copyright}=licenses/libinih.txt"
                          "/usr/share/doc/libcpp-httplib-dev/copyright=licenses/cpp-httplib.txt"
                          "/usr/share/doc/libsqlite3-dev/copyright=licenses/SQLite.txt")
list(REMOVE_DUPLICATES licence_texts)
set(qt_source_text "Qt ${Qt6_VERSION} (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms\\qwindows.dll,
styles\\qwindowsvistastyle.dll) is used under the GNU Lesser General Public License,
version 3 (Qt-LGPL-3.0.txt, which adds to the terms of GPL-3.0.txt).

These DLLs were built, unmodified, from Debian's source package qt6-base
${qt_source_version}, which is at
    https://snapshot.debian.org/package/qt6-base/${qt_source_version}/
(or: apt-get source qt6-base=${qt_source_version}), by the script
scripts/build-windows of Pingarnya's source, which gives the configure options. Qt's own
releases are at https://download.qt.io/. You may replace these DLLs with your own build of
the same Qt version.
")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/Qt-source.txt "${qt_source_text}")
list(APPEND licence_texts "${CMAKE_CURRENT_BINARY_DIR}/Qt-source.txt=licenses/Qt-source.txt")

# The sample host list, the sample settings (every key with its comment) and the licences, in
# Windows line ends. The setup program leaves config.ini out (scripts/build-windows).
foreach(pair "${PROJECT_SOURCE_DIR}/examples/config.ini=config.ini"
             "${PROJECT_SOURCE_DIR}/examples/pingarnya.ini=pingarnya.ini" ${licence_texts})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows/${to} "${text}")
  get_filename_component(folder "${to}" DIRECTORY)
  if(NOT folder)
    set(folder .)
  endif()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/${to} DESTINATION ${folder})
endforeach()

# The text README, made from the manual's pages whenever one of them changes.
include(${PROJECT_SOURCE_DIR}/cmake/WindowsReadme.cmake)
pingarnya_windows_readme(windows_readme windows_readme_pages)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${windows_readme_pages})
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt "${windows_readme}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt DESTINATION .)
