/*
 * Builds the echo request in the caller's buffer: the message area is zeroed first, then each
 * field is stored at its offset, the text is copied in and padded, and the checksum closes the
 * work. Fields are written byte by byte with shifts, so the result does not depend on the host's
 * byte order or alignment.
 */
#include "icmp/RawHeaders.h"

#include <algorithm>

namespace pingarnya {

namespace {
void StoreLsbFirst(uint8_t* ADestination, uint32_t AValue, int ABytes) {
    for (int i = 0; i < ABytes; ++i) ADestination[i] = static_cast<uint8_t>(AValue >> (8 * i));
}
}  // namespace

int ComposeRequest(TRequestBuffer& ABuffer, const std::string& APayload, uint32_t AIdentifier,
                   uint16_t ASequence, uint32_t AOriginateTime) {
    using namespace EchoRequest;
    uint8_t* request = ABuffer.data();
    std::fill_n(request, Length, uint8_t{0});
    request[TypeOffset] = IcmpEchoRequest;
    request[CodeOffset] = 0;
    StoreLsbFirst(request + IdentifierOffset, AIdentifier & 0xFFFF, 2);
    StoreLsbFirst(request + SequenceOffset, ASequence, 2);
    StoreLsbFirst(request + OriginateTimeOffset, AOriginateTime, 4);
    // "abc" is followed by 29 fill bytes; a 40-byte text is cut and gets none.
    const size_t taken = std::min(APayload.size(), static_cast<size_t>(PayloadLength));
    std::copy_n(APayload.begin(), taken, request + PayloadOffset);
    std::fill(request + PayloadOffset + taken, request + Length, PayloadFill);
    // Last, over the whole message while its own field still holds zero.
    StoreLsbFirst(request + ChecksumOffset, ComputeChecksum(request, Length), 2);
    return Length;
}

}  // namespace pingarnya
