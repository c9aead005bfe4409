# Fuzz targets for src/monitor.

# The host-list reader over arbitrary bytes as config.ini. ReadLines.h is a header of the
# test support that needs nothing else from it.
add_executable(fuzz_host_list HostListFuzz.cpp)
target_include_directories(fuzz_host_list PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_options(fuzz_host_list PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_host_list PRIVATE pingarnya_monitor_core)
