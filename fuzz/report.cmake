# Fuzz targets for src/report.

# The log-line parser over arbitrary bytes as one line of a daily log.
add_executable(fuzz_log_line report/LogLineFuzz.cpp)
target_link_options(fuzz_log_line PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_log_line PRIVATE pingarnya_report_core)

# The whole report over arbitrary host lists, day files and their names, checking the
# report's own invariants.
add_executable(fuzz_report report/ReportFuzz.cpp)
target_link_options(fuzz_report PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_report PRIVATE pingarnya_report_core)
