// Input: the reply head (ReplyInput.h), then the datagram's bytes.
#include "ReplyInput.h"
#include "icmp/IcmpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace pingarnya;
    fuzz::TReplyHead head;
    if (!fuzz::TakeReplyHead(AData, ASize, head)) return 0;
    const fuzz::TReceived received = fuzz::Receive(AData, ASize, head.CountMode);
    TReplyStatus status;
    try {
        const bool done =
            DecodeDatagram(*received.Buffer, received.Count, head.Counter, head.Identifier, status);
        if (done && received.Count > 0 && status.SequenceNumber != head.Counter) __builtin_trap();
        if (status.Outcome == ReplyOutcome::Error) __builtin_trap();  // never left after success
    } catch (const EIcmpException&) {
        // too short, or another ICMP type: expected
    }
    return 0;
}
