# Fuzz targets for src/monitor. The reader's sources are compiled into the target itself so
# that they carry the fuzzer's coverage instrumentation.
add_executable(fuzz_host_list
  HostListFuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/monitor/GridCells.cpp
  ${PROJECT_SOURCE_DIR}/src/monitor/HostList.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/rtl/Exception.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/rtl/IoError.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/rtl/TextFile.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/rtl/FileOs_posix.cpp
)
target_include_directories(fuzz_host_list PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_options(fuzz_host_list PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_host_list PRIVATE -fsanitize=fuzzer,address,undefined)
