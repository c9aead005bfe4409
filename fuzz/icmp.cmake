# Fuzz targets for src/icmp.

# The decoding code itself must carry AddressSanitizer's checks and the fuzzer's coverage, not
# only the harness: instrument the echo client's libraries in this build.
# Whatever links them (the program too) then needs the sanitizer's run-time.
foreach(lib pingarnya_icmp pingarnya_net)
  target_compile_options(${lib} PRIVATE -fsanitize=address,fuzzer-no-link)
  target_link_options(${lib} INTERFACE -fsanitize=address)
endforeach()

# DecodeDatagram over arbitrary bytes standing in the 1024-byte reply buffer.
add_executable(fuzz_decode_datagram icmp/DecodeDatagramFuzz.cpp)
target_compile_options(fuzz_decode_datagram PRIVATE -fsanitize=fuzzer,address)
target_link_options(fuzz_decode_datagram PRIVATE -fsanitize=fuzzer,address)
target_link_libraries(fuzz_decode_datagram PRIVATE pingarnya_icmp)
