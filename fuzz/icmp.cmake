# Fuzz targets for src/icmp.

# DecodeDatagram over arbitrary bytes standing in the 1024-byte reply buffer.
add_executable(fuzz_decode_datagram icmp/DecodeDatagramFuzz.cpp)
target_link_options(fuzz_decode_datagram PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_decode_datagram PRIVATE pingarnya_icmp)

# DecodeIcmp6Datagram over arbitrary ICMPv6 messages.
add_executable(fuzz_decode_icmp6_datagram icmp/DecodeIcmp6DatagramFuzz.cpp)
target_link_options(fuzz_decode_icmp6_datagram PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_decode_icmp6_datagram PRIVATE pingarnya_icmp)
