// Input: two bytes of sequence counter and two of identifier (each LSB first), one byte
// choosing how much of the rest the receive reports (all of it, or a shorter count), then the
// datagram's bytes. The reply buffer
// lives on the heap at exactly 1024 bytes, so any read outside it meets a redzone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "icmp/IcmpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace pingarnya;
    if (ASize < 5) return 0;
    const uint16_t counter = static_cast<uint16_t>(AData[0] | (AData[1] << 8));
    const uint16_t identifier = static_cast<uint16_t>(AData[2] | (AData[3] << 8));
    const uint8_t countMode = AData[4];
    AData += 5;
    ASize -= 5;
    auto buffer = std::make_unique<TReplyBuffer>();
    buffer->fill(0);
    const size_t stored = std::min(ASize, buffer->size());
    std::copy_n(AData, stored, buffer->begin());
    // A receive never reports more than the room it was given; mode 0 reports what was stored,
    // other modes a shorter count, as for a datagram cut short or bytes left by an earlier one.
    const int count = countMode == 0 ? static_cast<int>(stored)
                                     : static_cast<int>(stored * countMode / 256);
    TReplyStatus status;
    try {
        const bool done = DecodeDatagram(*buffer, count, counter, identifier, status);
        if (done && count > 0 && status.SequenceNumber != counter) __builtin_trap();
        if (status.Outcome == ReplyOutcome::Error) __builtin_trap();  // never left after success
    } catch (const EIcmpException&) {
        // too short, or another ICMP type: expected
    }
    return 0;
}
