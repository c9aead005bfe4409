#pragma once

// The input both echo decoders' fuzz targets begin with: two bytes of sequence counter and two
// of identifier (each LSB first) and one byte choosing how much of the datagram the receive
// reports. The datagram's bytes go into a reply buffer on the heap at exactly its size, so any
// read outside it meets a redzone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "icmp/RawHeaders.h"

namespace pingarnya::fuzz {

struct TReplyHead {
    uint16_t Counter = 0;
    uint16_t Identifier = 0;
    uint8_t CountMode = 0;
};

// Takes the head from the front of the input; false when the input is shorter.
inline bool TakeReplyHead(const uint8_t*& AData, size_t& ASize, TReplyHead& AHead) {
    if (ASize < 5) return false;
    AHead.Counter = static_cast<uint16_t>(AData[0] | (AData[1] << 8));
    AHead.Identifier = static_cast<uint16_t>(AData[2] | (AData[3] << 8));
    AHead.CountMode = AData[4];
    AData += 5;
    ASize -= 5;
    return true;
}

struct TReceived {
    std::unique_ptr<TReplyBuffer> Buffer;
    int Count = 0;
};

// The rest of the input as a received datagram. A receive never reports more than the room it
// was given; mode 0 reports what was stored, other modes a shorter count, as for a datagram cut
// short or bytes left by an earlier one.
inline TReceived Receive(const uint8_t* AData, size_t ASize, uint8_t ACountMode) {
    TReceived received{std::make_unique<TReplyBuffer>(), 0};
    received.Buffer->fill(0);
    const size_t stored = std::min(ASize, received.Buffer->size());
    std::copy_n(AData, stored, received.Buffer->begin());
    received.Count = ACountMode == 0 ? static_cast<int>(stored)
                                     : static_cast<int>(stored * ACountMode / 256);
    return received;
}

}  // namespace pingarnya::fuzz
