# Fuzz targets for src/icmp.

# DecodeDatagram over arbitrary bytes standing in the 1024-byte reply buffer.
add_executable(fuzz_decode_datagram icmp/DecodeDatagramFuzz.cpp)
target_link_options(fuzz_decode_datagram PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_decode_datagram PRIVATE pingarnya_icmp)
