// Input: two bytes of sequence counter and two of identifier (each LSB first), one byte
// choosing how much of the rest the receive reports (all of it, or a shorter count), one byte
// of hop limit, then the ICMPv6 message's bytes. The reply buffer lives on the heap at exactly
// 1024 bytes, so any read outside it meets a redzone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "icmp/Icmp6Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace pingarnya;
    if (ASize < 6) return 0;
    const uint16_t counter = static_cast<uint16_t>(AData[0] | (AData[1] << 8));
    const uint16_t identifier = static_cast<uint16_t>(AData[2] | (AData[3] << 8));
    const uint8_t countMode = AData[4];
    TIcmp6Source source;
    source.From.Bytes = {0x20, 0x01, 0x00, 0x02};
    source.HopLimit = AData[5];
    AData += 6;
    ASize -= 6;
    auto buffer = std::make_unique<TReplyBuffer>();
    buffer->fill(0);
    const size_t stored = std::min(ASize, buffer->size());
    std::copy_n(AData, stored, buffer->begin());
    const int count = countMode == 0 ? static_cast<int>(stored)
                                     : static_cast<int>(stored * countMode / 256);
    TReplyStatus status;
    status.Outcome = ReplyOutcome::Error;
    const bool done = DecodeIcmp6Datagram(*buffer, count, source, counter, identifier, status);
    if (done) {
        if (status.SequenceNumber != counter) __builtin_trap();
        if (status.Outcome == ReplyOutcome::Error) __builtin_trap();
        // An answer is never reported beyond what was received, nor below a header's worth.
        if (count > 0 && (status.BytesReceived != 40 + count || count < 8)) __builtin_trap();
    } else if (status.Outcome != ReplyOutcome::Error || !status.FromIpAddress.empty()) {
        __builtin_trap();  // a skipped message leaves the status as it was
    }
    return 0;
}
