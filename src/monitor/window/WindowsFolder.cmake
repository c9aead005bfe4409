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
# The sample host list, in Windows line ends.
set(windows_config "${PROJECT_SOURCE_DIR}/examples/config.ini")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${windows_config})
file(READ ${windows_config} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows/config.ini "${text}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/config.ini DESTINATION .)

# The text README, made from the manual's pages whenever one of them changes.
include(${PROJECT_SOURCE_DIR}/cmake/WindowsReadme.cmake)
pingarnya_windows_readme(windows_readme windows_readme_pages)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${windows_readme_pages})
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt "${windows_readme}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt DESTINATION .)
