# Fuzz targets for src/report. The parser's sources are compiled into the target itself so that
# they carry the fuzzer's coverage instrumentation.
add_executable(fuzz_log_line
  report/LogLineFuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/report/LogLine.cpp
  ${PROJECT_SOURCE_DIR}/src/report/WallTime.cpp
  ${PROJECT_SOURCE_DIR}/src/monitor/FixedTexts.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/rtl/Text.cpp
)
target_include_directories(fuzz_log_line PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(fuzz_log_line PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_log_line PRIVATE -fsanitize=fuzzer,address,undefined)
